#pragma once

// Identifiers of the program's resources and of the controls of its dialogs.
// The code uses these fixed numbers directly.

// Dialog templates, strings, the icon.
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDD_PLAYER = 102;
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDD_SAVEBOX = 129;

// Player dialog (IDD_PLAYER).
constexpr int IDC_ALBUM_LIST = 1000;
constexpr int IDC_TRACK_LIST = 1001;
constexpr int IDC_PLAY = 1002;
constexpr int IDC_PAUSE = 1003;
constexpr int IDC_STOP = 1004;
constexpr int IDC_SAVE = 1005;
constexpr int IDC_SPEED = 1007;
constexpr int IDC_SPEED_SPIN = 1008;
constexpr int IDC_ALL_ALBUMS = 1011;
constexpr int IDC_REPEAT = 1012;
constexpr int IDC_RANDOM = 1013;
constexpr int IDC_SEQUENTIAL = 1014;
constexpr int IDC_LOOP = 1015;
constexpr int IDC_PREV = 1018;
constexpr int IDC_NEXT = 1019;

// Export dialog (IDD_SAVEBOX); its numbers overlap the player's, the two
// dialogs never share a window.
constexpr int IDC_SPLIT = 1007;
constexpr int IDC_SINGLE = 1008;
constexpr int IDC_SAVE_DIR = 1009;
constexpr int IDC_BROWSE = 1010;
constexpr int IDC_FILE_NAME = 1011;
constexpr int IDC_LOOP_COUNT = 1012;
constexpr int IDC_FADE = 1013;

// Controls without an identifier of their own.
constexpr int IDC_STATIC = -1;
