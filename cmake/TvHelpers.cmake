# Small helpers so that a module, a test, a benchmark or a fuzz target is a
# few lines in its folder's CMakeLists.txt.

# About a hundred programs link against Qt, FFmpeg and the modules' archives: mold links them in a
# fraction of the time the default linker takes (scripts/install-deps.sh installs it; lld serves
# where only it is there). TV_LINKER=default keeps the compiler's own.
set(TV_LINKER auto CACHE STRING "Linker: auto (mold, else lld, else the default), mold, lld or default")
if(TV_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold TV_HAVE_MOLD)
  if(TV_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    check_linker_flag(CXX -fuse-ld=lld TV_HAVE_LLD)
    if(TV_HAVE_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
elseif(NOT TV_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${TV_LINKER})
endif()

# GCC and clang both precompile (the fuzz presets, clang, compile file by file and leave it out).
# Without it, parsing the Qt and GoogleTest headers anew was about half of the asan build's time
# from an empty compiler cache.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT TV_FUZZ))
  set(tv_pch_default ON)
else()
  set(tv_pch_default OFF)
endif()
option(TV_PCH "Precompile the common headers of targets with several C++ files" ${tv_pch_default})
# A fresh clone must take the precompiled header (and so every file that reads it) from the
# compiler cache that another checkout filled. CMake's own clang options name the header's files
# behind -Xclang, where the cache does not make their paths relative to the clone, so next to
# nothing built in another folder matched: here they are the driver's -include and -include-pch. The
# header is named so that the driver does not take it for one to read while it writes it anew.
# Clang also writes the headers' change times and absolute paths into it and checks them on
# reading: it is written without the times and read without the checks (the paths are the other
# checkout's). The build keeps it current itself (it is rebuilt whenever a header it read
# changes), and every target that reads it has the macros it was written with (_tv_pch_usage).
if(TV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_PCH_EXTENSION .clang-pch)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -fno-pch-timestamp -x c++-header -include <PCH_HEADER>)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -fno-validate-pch -include-pch <PCH_FILE>)
endif()
# With TV_UNITY a target's C++ files are compiled a few at a time as one file: the headers they
# share (the precompiled ones included) are read, and the templates they share instantiated, once
# per batch instead of once per file. A file that cannot share a batch (it defines something
# another file of its target also defines, or reads Xlib, whose macros clash with Qt's names) is
# named in tv_compile_apart. The fuzz presets (clang) compile file by file: batches were never
# tried there. The batches are written here (_tv_batch_sources), not by CMake's own unity build,
# which names each file by its absolute path: a batch of a fresh clone elsewhere would then differ
# from the one the compiler cache holds, and every batch would be preprocessed again to be found.
# A batch costs its files' own code plus, once, its headers and the templates its files share:
# split into batches of 8 files, the largest libraries took up to twice as long as in one batch.
# So a target's files fill as few batches as TV_UNITY_BATCH allows (no target has 40), of even
# size; other targets' batches keep every core of a build busy meanwhile.
option(TV_UNITY "Compile the C++ files of a target in batches" ON)
set(TV_UNITY_BATCH 48 CACHE STRING "Most C++ files in one batch with TV_UNITY")

# Warnings for our own code only; third-party headers come in as SYSTEM. Every target of ours
# passes here, so it is also where a target gets its precompiled headers (_tv_precompile_headers,
# decided once its directory is read, when every source it will have is known).
function(tv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TV_UNITY)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_batch_sources [[${target}]])")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A batch includes its files, so GCC takes each for a header and warns of a class that
      # uses a type of the file's unnamed namespace: a warning for headers that several files
      # read, which a batch's files are not.
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
  if(TV_PCH)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_precompile_headers [[${target}]])")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_automoc_where_needed [[${target}]])")
  if(NOT TV_FUZZ)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_unoptimised_if_test [[${target}]])")
  endif()
endfunction()

# Puts the target's C++ files into batches of at most TV_UNITY_BATCH, as few as that allows and
# of even size, in the order the target lists them,
# leaving out what CMake's unity build leaves out: generated files, files named in
# tv_compile_apart and files with compile settings of their own. A batch includes its files by
# their path from the batch's own folder, so the batch reads the same in every clone whose build
# folder lies where this one does (inside it). The files themselves stay in the target, as headers
# only, so that automatic moc still reads them.
function(_tv_batch_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  set(batched "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    set(own_settings OFF)
    foreach(prop GENERATED SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
                 COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${prop})
      if(value AND NOT value STREQUAL "NOTFOUND")
        set(own_settings ON)
      endif()
    endforeach()
    # A file that two targets of a folder compile is a header only once the first has batched it.
    get_source_file_property(batched_before ${source} TARGET_DIRECTORY ${target} TV_BATCHED)
    if(batched_before)
      set(own_settings OFF)
    endif()
    if(NOT own_settings)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(batch_dir ${bin}/${target}_batches)
  math(EXPR batches "(${count} + ${TV_UNITY_BATCH} - 1) / ${TV_UNITY_BATCH}")
  math(EXPR per_batch "(${count} + ${batches} - 1) / ${batches}")
  set(index 0)
  set(content "")
  set(in_batch 0)
  set(files "")
  foreach(path IN LISTS batched)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${batch_dir} OUTPUT_VARIABLE relative)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL per_batch)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
      list(APPEND files ${batch_dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
    list(APPEND files ${batch_dir}/batch_${index}.cpp)
  endif()
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON TV_BATCHED ON)
  target_sources(${target} PRIVATE ${files})
endfunction()

function(_tv_unoptimised_if_test target)
  _tv_is_test_code(${target} test_code)
  if(test_code)
    _tv_test_code_unoptimised(${target})
  endif()
endfunction()

# Test code links GoogleTest; a benchmark may link it for its fixtures, and is measured as built.
# Every test program links Qt Test (tv_add_test links tv_test_support), which the test header's
# Qt Test helpers need once they are compiled without optimisation.
function(_tv_is_test_code target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if("GTest::gtest" IN_LIST libs AND NOT "benchmark::benchmark" IN_LIST libs)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# tv_compile_apart(<file> ...): files of this folder that are compiled on their own, not batched
# with the target's other files (TV_UNITY), because a name private to each (a constant, a helper
# in an unnamed namespace) is also private to another file of the same target.
function(tv_compile_apart)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Automatic moc runs on every target (CMAKE_AUTOMOC), and even with nothing to process it leaves a
# file to compile, which reads the precompiled headers: a few seconds for every one of the two
# hundred targets, most of them with no Qt class of their own. A target is left without it when
# none of the files automatic moc would look at (its sources, and the header beside each) names a
# Qt meta-object macro or includes a moc output.
function(_tv_automoc_where_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    set(candidates ${path})
    if(path MATCHES "\\.(cpp|cc|cxx)$")
      string(REGEX REPLACE "\\.[a-z]+$" "" base ${path})
      list(APPEND candidates ${base}.h ${base}_p.h ${base}.hpp)
    endif()
    foreach(file IN LISTS candidates)
      if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include [\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
        if(hits)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Parsing the Qt and GoogleTest headers was most of the time of a file. They are precompiled once
# for the whole build, not once per target: one header for the libraries and programs
# (cmake/pch/TvPch.h), one for the test programs (TvTestPch.h, with GoogleTest and Qt's test
# helpers), each compiled by a host target of its own (tv_shared_pch_hosts) that every Qt or test
# target of ours reuses. A compiler takes a precompiled header only when the macros it tests are
# defined as they were for it: every target that reuses one is given the compile definitions and
# include folders of all the Qt modules its host has, so that a target with fewer modules sees the
# same Qt headers (GCC would fall back to parsing, and -Winvalid-pch, which CMake adds, names the
# file; clang, told not to check, would take it as it is). Macros a target adds of its own (the
# test paths) are not in the header and do not matter to either. The targets without Qt or
# GoogleTest (the CONN runtime, the daemon, the key exchange) parse little that is common to their
# files: precompiling the standard headers alone made them slower.
set(TV_PCH_QT_MODULES Core Gui Widgets Network OpenGL OpenGLWidgets Multimedia DBus Concurrent)

# Test programs' own files are compiled without optimisation in every preset but the fuzz one (the
# code they test is compiled as its preset says): optimising the test bodies and the GoogleTest,
# GoogleMock and Qt templates they instantiate was about a quarter of the time of a test file, and
# the tests run as well without it (the asan preset has always compiled them so).
function(_tv_test_code_unoptimised target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# Whether the target's files see Qt's headers: through a Qt module it links, or one that a
# library of ours it links passes on. A program built on our Qt libraries alone (the
# composition, a benchmark, a fuzz replay) reads as many Qt headers as one that names Qt itself.
# What a library links privately reaches the target only at link time ($<LINK_ONLY:...>).
function(_tv_sees_qt libs out)
  set(seen "")
  set(queue ${libs})
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^Qt6::")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(FILTER passed EXCLUDE REGEX "^\\$<")
      list(APPEND queue ${passed})
    endif()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Which shared header a target takes: `test` for test code, `lib` for other Qt code, nothing
# otherwise.
function(_tv_pch_kind target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  _tv_is_test_code(${target} test_code)
  if(test_code)
    set(${out} test PARENT_SCOPE)
    return()
  endif()
  _tv_sees_qt("${libs}" qt)
  if(qt)
    set(${out} lib PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The macros and include folders of every Qt module a shared header holds (with Qt Test for the
# test header; a test target links GoogleTest itself), so that the header is valid in the target.
function(_tv_pch_usage target kind)
  set(modules ${TV_PCH_QT_MODULES})
  if(kind STREQUAL "test")
    list(APPEND modules Test)
  endif()
  foreach(module IN LISTS modules)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Qt6::${module},INTERFACE_COMPILE_DEFINITIONS>)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_OPTIONS>)
  get_property(digest GLOBAL PROPERTY TV_PCH_DIGEST)
  if(digest)
    target_compile_definitions(${target} PRIVATE TV_PCH_DIGEST=${digest})
  endif()
endfunction()

# The two host targets of the shared headers; called once from the top CMakeLists.txt, after Qt
# and GoogleTest are found. Each compiles one empty file beside its precompiled header.
function(tv_shared_pch_hosts)
  if(NOT TV_PCH)
    return()
  endif()
  # When clang's precompiled header changes, the compiler cache finds every file that reads it
  # anew by the file's preprocessed text, which holds nothing of the header's: it would hand out
  # what an earlier header built. What the header is made of (its own files, the Qt and
  # GoogleTest it reads, the compiler) goes into every such file's command line as a digest, and
  # a change to one of its files configures again.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(inputs ${CMAKE_SOURCE_DIR}/cmake/pch/TvPch.h ${CMAKE_SOURCE_DIR}/cmake/pch/TvTestPch.h
               ${CMAKE_SOURCE_DIR}/tests/TvTestPath.h)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
    set(made_of "${CMAKE_CXX_COMPILER_VERSION} ${Qt6_VERSION} ${GTest_VERSION}")
    foreach(input IN LISTS inputs)
      file(READ ${input} text)
      string(APPEND made_of "${text}")
    endforeach()
    string(SHA1 digest "${made_of}")
    set_property(GLOBAL PROPERTY TV_PCH_DIGEST ${digest})
  endif()
  foreach(kind lib test)
    set(host tv_pch_${kind})
    add_library(${host} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/TvPchHost.cpp)
    target_compile_options(${host} PRIVATE -Wall -Wextra)
    _tv_pch_usage(${host} ${kind})
    if(kind STREQUAL "test")
      target_link_libraries(${host} PRIVATE GTest::gtest)
      _tv_test_code_unoptimised(${host})
      # The test path helper goes into every test file (_tv_include_test_path): here, as part of
      # the header, since a header forced in before it would keep the compiler from using it.
      target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/TvTestPch.h>"
                                "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/tests/TvTestPath.h>")
    else()
      target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/TvPch.h>")
    endif()
  endforeach()
endfunction()

function(_tv_precompile_headers target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  _tv_pch_kind(${target} kind)
  if(count EQUAL 0 OR NOT kind)
    return()
  endif()
  # A target compiled with sanitizer options of its own (the image generator) differs from the
  # hosts in what the standard headers see.
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options MATCHES "-fno-sanitize=")
    return()
  endif()
  _tv_pch_usage(${target} ${kind})
  target_precompile_headers(${target} REUSE_FROM tv_pch_${kind})
endfunction()

# In fuzz builds every library is instrumented for coverage, so the fuzzers see the parsers they
# drive, not only their own entry file.
if(TV_FUZZ)
  # Undefined behaviour is a finding, not a log line: make it fatal so the fuzzer stops on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Source coverage for fuzz/coverage.sh: the targets replay their corpus and llvm-cov reports it.
  if(TV_FUZZ_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
  endif()
endif()

# What a program built apart from this tree (a test that builds against the installed library)
# links with to load our libraries: clang leaves the sanitizer runtime to the executable.
set(TV_SANITIZER_LINK_FLAGS "")
# The tsan preset compiles at -O1 (CMakePresets.json), which ThreadSanitizer needs no more than:
# GCC compiles a library file a fifth faster than at -O2, and the threaded tests run as well.
if(TV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(TV_SANITIZER_LINK_FLAGS -fsanitize=thread)
  # Preloaded into every test (LD_PRELOAD, tv_add_test): turns Qt's vfork-like start of a child
  # process into a fork that TSan follows (the file says why).
  add_library(tv_tsan_clone_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/TsanCloneShim.c)
  target_compile_options(tv_tsan_clone_shim PRIVATE -fno-sanitize=thread)
  target_link_options(tv_tsan_clone_shim PRIVATE -fno-sanitize=thread)
  target_link_libraries(tv_tsan_clone_shim PRIVATE ${CMAKE_DL_LIBS})
endif()

if(TV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(TV_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()

# A program that no test runs (a demo, the installed form of a helper): the sanitizer builds,
# which are there for their tests, leave it out of what they build.
function(tv_not_for_tests target)
  if(TV_SANITIZE OR TV_TSAN)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# A module the program loads with dlopen the first time it is needed (foundation/LoadableModule.h),
# made of the .cpp and .h files of the calling folder: built beside torvane-vyn (the build run path
# names that folder for every other program of the build) and installed in the private library
# folder, where the loader looks for it. It exports only what it marks, and every symbol resolves
# inside it: it must not lean on the program's own (which exports none). clang leaves the
# sanitizer runtime to the executable, so a sanitized clang build cannot demand that.
function(tv_loadable_module target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} MODULE ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                             LIBRARY_OUTPUT_DIRECTORY ${TV_MEDIA_MODULE_DIR})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT (TV_FUZZ OR TV_SANITIZE OR TV_TSAN))
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  tv_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${TV_PRIVATE_DIR})
endfunction()

# Adds every direct sub-folder of `dir` that has a CMakeLists.txt, so that a new
# module needs no edit of a shared file.
function(tv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-data ${CMAKE_BINARY_DIR}/test-config)

# The test folders of the modules that run threads of their own or talk to the daemon and the
# phone across threads: their headless tests also carry the label `threaded`, which the `tsan`
# run selects (scripts/test.sh tsan). A module that starts threads adds its test folder here.
set(TV_THREADED_TEST_DIRS foundation conn connlib conndaemon integration/conndaemon integration/kms platform/usb stream
    streamdecode mainchannel deviceevents kms connectivity screenshare app drivers files transfer)
# The tsan run builds only these tests (and what they start), not the whole tree.
add_custom_target(threaded_tests)
if(TV_TSAN)
  add_dependencies(threaded_tests tv_tsan_clone_shim)
endif()

# Whether scripts/own-loopback.sh gets a network namespace here (as root, or in a user namespace
# of its own).
execute_process(COMMAND unshare -n true RESULT_VARIABLE tv_unshare_root OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND unshare -r -n true RESULT_VARIABLE tv_unshare_user OUTPUT_QUIET ERROR_QUIET)
if(tv_unshare_root EQUAL 0 OR tv_unshare_user EQUAL 0)
  set(TV_OWN_LOOPBACK_WORKS ON)
else()
  set(TV_OWN_LOOPBACK_WORKS OFF)
endif()

# tv_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK name]
#             [OWN_LOOPBACK] [BOTH_VIEW_PATHS] [PROPERTIES name value ...]
#             [ONE_PROCESS_PER_TEST suite ...])
# A headless program's tests run one suite to a process (one CTest test per suite), except the
# suites named in ONE_PROCESS_PER_TEST, whose tests start what a process starts only once.
# BOTH_VIEW_PATHS registers every test twice, suffixed `.software` and `.hardware`, with
# TV_VIEW_PATH set to match: the mirrored screen's view takes either path, and the virtual X
# server's software renderer would otherwise choose the software one only.
# OWN_LOOPBACK runs each test in a network namespace of its own (scripts/own-loopback.sh), for
# tests that take fixed loopback ports: no other program on the machine, another test run
# included, can hold them.
# RESOURCE_LOCK keeps the tests apart from every other test holding the same lock (CTest runs
# them one at a time), for tests that take something of the machine's that cannot be chosen
# per run. The loopback lock (phone_ports_on_loopback) is the fallback of OWN_LOOPBACK: where this
# machine gives each such test a namespace of its own, their ports cannot meet and the tests run
# side by side.
# One GoogleTest executable; every suite (windowed: every TEST) becomes a CTest test carrying
# LABELS.
# Tests labelled `gui` run under scripts/gui-session.sh; the rest with QT_QPA_PLATFORM=offscreen.
function(tv_add_test name)
  cmake_parse_arguments(T "OWN_LOOPBACK;BOTH_VIEW_PATHS" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;PROPERTIES;ONE_PROCESS_PER_TEST" ${ARGN})
  if(T_OWN_LOOPBACK AND TV_OWN_LOOPBACK_WORKS AND T_RESOURCE_LOCK STREQUAL "phone_ports_on_loopback")
    unset(T_RESOURCE_LOCK)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET tv_test_support)
    target_link_libraries(${name} PRIVATE tv_test_support tv_test_run_end)
  endif()
  tv_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  # CTest starts the costliest tests first, so that the last minutes of a run are not one long
  # test after another. It learns each test's cost from the runs it has seen; a fresh build folder
  # (CI's) has seen none, and these rough costs stand in: a windowed test starts a desktop
  # session (the tray's the most), an integration test real processes.
  # A headless program's tests run one suite to a process, and a suite's cost is its tests'.
  if("gui" IN_LIST T_LABELS AND ("tray" IN_LIST T_LABELS OR "dbus" IN_LIST T_LABELS))
    list(APPEND props COST 30)
  elseif("gui" IN_LIST T_LABELS)
    list(APPEND props COST 20)
  elseif("integration" IN_LIST T_LABELS)
    set(cost_tenths 30)
  else()
    set(cost_tenths 3)
  endif()
  if("gui" IN_LIST T_LABELS)
    # Windowed tests draw on an X server of their own with a window manager, not on Qt's
    # offscreen platform: scripts/gui-session.sh runs each one in a fresh session; `tray` or
    # `dbus` adds the system tray and a private D-Bus session bus.
    set(session ${CMAKE_SOURCE_DIR}/scripts/gui-session.sh)
    if("tray" IN_LIST T_LABELS OR "dbus" IN_LIST T_LABELS)
      list(APPEND session --tray)
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${session};--")
    list(APPEND props ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
  endif()
  if(T_OWN_LOOPBACK)
    get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "${CMAKE_SOURCE_DIR}/scripts/own-loopback.sh;${emulator}")
  endif()
  file(RELATIVE_PATH test_dir ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  # Windowed tests stay out of the tsan run (it is headless).
  if(test_dir IN_LIST TV_THREADED_TEST_DIRS AND NOT "gui" IN_LIST T_LABELS)
    list(APPEND T_LABELS threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  list(APPEND props ${T_PROPERTIES})
  if(NOT "gui" IN_LIST T_LABELS)
    # Headless tests: one CTest test per suite (cmake/TvSuiteTests.cmake says why). Windowed ones
    # stay one to a process, each in a desktop session of its own.
    list(REMOVE_AT props 0 1)  # TIMEOUT and its value: a suite's bound is its tests'
    set(view_paths "")
    _tv_add_suite_tests(${name} ${name}_TESTS "${T_TIMEOUT}" "${cost_tenths}" "${props}" "${T_ONE_PROCESS_PER_TEST}")
  # The bound only catches a listing that hangs (scripts/gui-session.sh lists without a session).
  elseif(T_BOTH_VIEW_PATHS)
    set(view_paths software hardware)
    foreach(path ${view_paths})
      gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 120 TEST_SUFFIX .${path}
                           TEST_LIST ${name}_${path}_TESTS)
    endforeach()
  else()
    set(view_paths "")
    gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 120
                         TEST_LIST ${name}_TESTS)
  endif()
  # The discovered tests' file is written without escaping lists, so a list handed to
  # gtest_discover_tests (several labels, several variables) reaches each test as its first item
  # only. CTest reads a directory's include files in order: this one runs after the discovered
  # tests' file and sets the list-valued properties on every test that file listed. It is written
  # at generation time, so it also sees the paths tv_test_paths adds after this call.
  # Tests never write into the user's own data and settings folders (the application log and
  # its settings file live there).
  set(env "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")
  if(TV_TSAN)
    string(APPEND env ";LD_PRELOAD=$<TARGET_FILE:tv_tsan_clone_shim>")
  endif()
  set(more_env "$<TARGET_GENEX_EVAL:${name},$<TARGET_PROPERTY:${name},TV_TEST_ENVIRONMENT>>")
  string(APPEND env "$<$<BOOL:${more_env}>:;${more_env}>")
  set(labels_prop "")
  if(T_LABELS)
    set(labels_prop " LABELS [==[${T_LABELS}]==]")
  endif()
  set(props_content "")
  if(view_paths)
    foreach(path ${view_paths})
      set(tests_var "${name}_${path}_TESTS")
      string(APPEND props_content "if(${tests_var})\n  set_tests_properties(\${${tests_var}} PROPERTIES "
             "ENVIRONMENT [==[${env};TV_VIEW_PATH=${path}]==]${labels_prop})\nendif()\n")
    endforeach()
  else()
    string(APPEND props_content "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES "
           "ENVIRONMENT [==[${env}]==]${labels_prop})\nendif()\n")
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(GENERATE OUTPUT ${props_file} CONTENT "${props_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# Registers the suites of test program `name` as CTest tests once it is linked: its listing is
# read after every link (cmake/TvSuiteTests.cmake) into a file that CTest reads, as
# gtest_discover_tests does for single tests.
function(_tv_add_suite_tests name list_var timeout cost_tenths props one_per_process)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(ctest_file ${dir}/${name}_suites.cmake)
  set(include_file ${dir}/${name}_suites_include.cmake)
  set(settings ${dir}/${name}_suites_settings.cmake)
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set(content "set(suite_list_var [==[${list_var}]==])\n")
  foreach(var emulator props)
    set(items "")
    foreach(item IN LISTS ${var})
      if(NOT item STREQUAL "")
        string(APPEND items " [==[${item}]==]")
      endif()
    endforeach()
    if(var STREQUAL "props")
      string(APPEND content "set(suite_properties${items})\n")
    else()
      string(APPEND content "set(suite_emulator${items})\n")
    endif()
  endforeach()
  string(APPEND content "set(suite_working_dir [==[${dir}]==])\nset(suite_timeout ${timeout})\n"
         "set(suite_cost ${cost_tenths})\nset(suite_one_per_process [==[${one_per_process}]==])\n")
  file(GENERATE OUTPUT ${settings} CONTENT "${content}")
  # The settings' digest is part of the command, so that changed settings list the tests again.
  string(MD5 digest "${content}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${name}> -DCTEST_FILE=${ctest_file}
            -DSETTINGS_FILE=${settings} -DSETTINGS_DIGEST=${digest} -P ${CMAKE_SOURCE_DIR}/cmake/TvSuiteTests.cmake
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n"
       "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tv_test_paths(<test target> NAME path [NAME path ...])
# Hands the test the paths of programs and folders it uses (generator expressions allowed, e.g.
# $<TARGET_FILE:phonesim>) in its environment, and makes NAME in its code read that variable
# (tests/TvTestPath.h). No path is compiled in, so the compilations do not depend on where the
# tree was cloned and a fresh clone finds them in the compiler cache.
function(tv_test_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs var value)
    target_compile_definitions(${target} PRIVATE "${var}=tvTestPath(\"${var}\")")
    set_property(TARGET ${target} APPEND PROPERTY TV_TEST_ENVIRONMENT "${var}=${value}")
  endwhile()
  get_target_property(included ${target} TV_TEST_PATH_INCLUDED)
  if(NOT included)
    set_property(TARGET ${target} PROPERTY TV_TEST_PATH_INCLUDED ON)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_include_test_path [[${target}]])")
  endif()
endfunction()

# The helper goes into every file of the test: as part of its precompiled headers where it has
# them (a header forced in before them would keep the compiler from using them), else on its own.
function(_tv_include_test_path target)
  get_target_property(pch ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reused STREQUAL "tv_pch_test")
    return()
  elseif(pch)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/tests/TvTestPath.h>")
  else()
    target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/TvTestPath.h")
  endif()
endfunction()

# tv_add_bench(<name> SOURCES ... [LIBS ...])
function(tv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  # What benchmarks of more than one folder share lives in bench/support.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  tv_warnings(${name})
endfunction()

# tv_bench_programs(<bench target> NAME program-target [NAME program-target ...])
# Defines NAME in the benchmark as the path of a program of the build, found at run time by its
# path from the benchmark's folder (bench/TvBenchProgram.h), and builds the program with it.
function(tv_bench_programs target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs var program)
    target_compile_definitions(${target} PRIVATE
        "${var}=tvBenchProgram(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,$<TARGET_FILE_DIR:${target}>>\")")
    add_dependencies(${target} ${program})
  endwhile()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# tv_add_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# With the fuzz preset: a libFuzzer target, with a short smoke run over its seeds (label `fuzz`)
# for campaigns (fuzz/campaign.sh). In every other build the same entry point is linked with
# fuzz/replay_main.cpp instead: a program that runs each seed and each reproducer once, as the
# test fuzz-replay.<name>, so that an interface change breaks the build and an old finding stays
# fixed. Reproducers (inputs that made earlier runs fail) live in reproducers/<name>/ beside the
# target's CMakeLists.txt; a dictionary, if the target has one, is <name>.dict there.
function(tv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  # The scratch folders and, outside the fuzz preset, the replaying main are the same for every
  # target: compiled once, linked into each.
  if(NOT TARGET tv_fuzz_common)
    add_library(tv_fuzz_common OBJECT ${CMAKE_SOURCE_DIR}/fuzz/common/FuzzScratch.cpp)
    if(NOT TV_FUZZ)
      target_sources(tv_fuzz_common PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    tv_warnings(tv_fuzz_common)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS} tv_fuzz_common)
  # Like every other program of ours, a target on our Qt libraries reads the shared precompiled
  # header (the fuzz presets have none), and one without a Qt class of its own has no moc step.
  if(TV_PCH)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_precompile_headers [[${name}]])")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tv_automoc_where_needed [[${name}]])")
  if(NOT TV_FUZZ)
    if(F_CORPUS)
      add_test(NAME fuzz-replay.${name}
               COMMAND ${name} --reproducers ${CMAKE_CURRENT_SOURCE_DIR}/reproducers/${name} ${F_CORPUS})
      set_tests_properties(fuzz-replay.${name} PROPERTIES LABELS fuzz-replay TIMEOUT 300
                           ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    return()
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_CORPUS)
    # A short smoke run over the seed corpus keeps each target honest in the fuzz preset. The
    # wrapper gives the run scratch XDG folders and a scratch corpus, and removes them afterwards.
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    if(EXISTS ${dict})
      set(dict -dict=${dict})
    else()
      set(dict "")
    endif()
    add_test(NAME fuzz.${name}
             COMMAND ${CMAKE_SOURCE_DIR}/cmake/fuzz-smoke.sh $<TARGET_FILE:${name}> 2000 ${F_CORPUS} ${dict})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz
                         ENVIRONMENT "FUZZ_ARTIFACT_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()
