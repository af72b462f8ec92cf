#pragma once
// A benchmark program's answer to --help (or -h): its usage, on stdout.

#include <cstdio>
#include <cstring>

namespace bench {

// True, with the usage printed, when an argument asks for help.
inline bool answered_help(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
    }
    return false;
}

}  // namespace bench
