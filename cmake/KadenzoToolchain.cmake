# Compiler launcher, linker, sanitizers and hardening for every target of the build.

# ccache speeds up repeated builds; a machine without it builds the same, only without the cache.
# Sources that use a precompiled header are cached only with this sloppiness (see ccache's manual).
if(KADENZO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(KADENZO_CCACHE_PROGRAM ccache)
    if(KADENZO_CCACHE_PROGRAM)
        set(CMAKE_CXX_COMPILER_LAUNCHER
            env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
            ${KADENZO_CCACHE_PROGRAM})
    endif()
endif()

# lld links the test programs several times faster than the default linker.
if(KADENZO_LLD)
    find_program(KADENZO_LLD_PROGRAM ld.lld)
    if(KADENZO_LLD_PROGRAM)
        add_link_options(-fuse-ld=lld)
    else()
        message(STATUS "ld.lld not found: linking with the compiler's default linker")
    endif()
endif()

if(KADENZO_SANITIZE STREQUAL "ON" OR KADENZO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KADENZO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(KADENZO_SANITIZE AND NOT KADENZO_SANITIZE STREQUAL "OFF")
    message(FATAL_ERROR "KADENZO_SANITIZE is '${KADENZO_SANITIZE}': use address, thread or leave it empty")
endif()

# The flags Debian builds its packages with (dpkg-buildflags, hardening=+all); the fortified C
# library functions need an optimising build.
if(KADENZO_HARDENING)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
                        -Werror=format-security)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
