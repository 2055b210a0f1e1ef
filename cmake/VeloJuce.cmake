# JUCE's modules are compiled once, into velo_juce; every library, test and
# application links it instead of compiling the modules again.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELO_JUCE_SYSTEM REQUIRED IMPORTED_TARGET
  flac vorbis vorbisfile vorbisenc ogg libcurl libpng libjpeg freetype2 alsa gl jack)

add_library(velo_juce STATIC)
target_link_libraries(velo_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::VELO_JUCE_SYSTEM
    ${CMAKE_DL_LIBS}
    pthread)
target_compile_definitions(velo_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_compile_options(velo_juce PRIVATE -w)
# Re-export what the modules give their users, as system includes so that
# JUCE's headers never raise warnings in our code.
target_include_directories(velo_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:velo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velo_juce INTERFACE
  $<TARGET_PROPERTY:velo_juce,COMPILE_DEFINITIONS>)
