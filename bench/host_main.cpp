// Whole-process driver for the host file, timed by scripts/bench.
//   quillora_bench_host apply NAME   applies NAME, every box ticked, to APP/PHOTO1.ZAP
#include "host/HostFile.h"

#include <cstdio>
#include <cstring>

using namespace quillora;

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "apply") != 0) {
        std::fprintf(stderr, "usage: %s apply NAME\n", argv[0]);
        return 2;
    }
    Ticks ticks;
    ticks.fill(true);
    try {
        applyToHost(argv[2], ticks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
