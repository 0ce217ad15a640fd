#include "app/player_app.h"

int main(int argc, char** argv) { return AfxWinMain(theApp, argc, argv); }
