# The layers, declared once: every unit of the code, the folders (or
# headers) it owns, the CMake target that builds it and the units it may
# include. A unit may include its own headers and those of every unit it
# reaches through USES; the targets link the same way, so a target sees the
# headers of what it links and nothing else. scripts/check-layers.py reads
# this file and fails on any other include.
#
# USES names units, or: qt (<Q...> headers), alsa (<alsa/...>), pipewire
# (<pipewire/...>, <spa/...>), pulse (<pulse/...>), * (anything in the tree).
# A PRIVATE unit is its target's own: no other unit uses it (only those that
# may include anything). A folder path owns the folder with everything under it
# unless a more specific path claims part of it; a pattern (*.h) owns the
# matching files of one folder.

# The platform: our own stand-ins for the services the system expects.
veltrano_layer(platform  TARGET veltrano_platform  PATHS platform/io platform/text platform/*.h platform/*.cpp)
veltrano_layer(audio     TARGET veltrano_audio     PATHS platform/audio  USES platform alsa)
# The outputs on sound servers: a module loaded when an output is made, so
# that a process that never plays never maps the servers' libraries.
veltrano_layer(servers   TARGET veltrano_servers
                         PATHS platform/audio/pipewire_sink.h platform/audio/pipewire_sink.cpp
                               platform/audio/pulse_sink.h platform/audio/pulse_sink.cpp
                               platform/audio/server_module_entry.cpp
                         USES audio pipewire pulse)
veltrano_layer(ui        TARGET veltrano_ui        PATHS platform/ui     USES platform qt)

# Above the platform, without Qt or the programs.
veltrano_layer(media     TARGET veltrano_media     PATHS media           USES platform)
veltrano_layer(catalogue TARGET veltrano_catalogue PATHS catalogue       USES platform media)
veltrano_layer(playback  TARGET veltrano_playback  PATHS playback/*.h playback/*.cpp  USES catalogue audio media)
# The player's core: the player, the device it plays through and the
# decoding while it plays, behind the service, which is all of it the front
# ends see. PRIVATE: its headers are its target's own, no other unit uses it.
veltrano_layer(core      PRIVATE  TARGET veltrano_playback
                         PATHS playback/player.h playback/player.cpp playback/player_service.cpp
                               playback/wave_out.h playback/wave_out.cpp
                               playback/segment_filler.h playback/segment_filler.cpp
                               playback/piece_stream.h playback/piece_stream.cpp
                         USES playback catalogue audio media)
veltrano_layer(export    TARGET veltrano_export    PATHS export          USES platform catalogue playback)
veltrano_layer(analysis  TARGET veltrano_analysis  PATHS analysis        USES playback catalogue audio)
veltrano_layer(res       TARGET veltrano_res       PATHS res             USES ui)

# The front ends are peers: none includes another. The program puts the
# window and MPRIS together.
veltrano_layer(window    TARGET veltrano_player    PATHS app/*.h app/*.cpp  USES res ui playback export)
veltrano_layer(mpris     TARGET veltrano_mpris     PATHS app/mpris          USES playback ui qt)
veltrano_layer(cli       TARGET veltrano-cli       PATHS app/cli            USES analysis export playback)
veltrano_layer(program   TARGET Veltrano           PATHS app/main.cpp       USES window mpris res)

# Outside the product: may include anything.
veltrano_layer(tools     TARGET veltrano_demo      PATHS tools   USES *)
veltrano_layer(bench                               PATHS bench   USES *)
veltrano_layer(tests                               PATHS tests   USES *)
