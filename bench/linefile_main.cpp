// Whole-process drivers for the line file benchmarks that scripts/bench times.
//   quillora_bench_linefile rewrite FILE   rewrite FILE through "bench.tmp", line by line
//   quillora_bench_linefile read FILE      read every line of FILE
#include "linefile/Rewrite.h"

#include <cstdio>
#include <cstring>

using namespace quillora;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s rewrite|read FILE\n", argv[0]);
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "rewrite") == 0) {
            rewriteFile(argv[2], "bench.tmp",
                        [](std::string_view line, LineFile& out) { out.writeLine(line); });
            return 0;
        }
        if (std::strcmp(argv[1], "read") == 0) {
            LineFile file;
            file.openRead(argv[2]);
            std::string line;
            std::size_t bytes = 0;
            while (!file.atEnd()) {
                file.readLine(line);
                bytes += line.size();
            }
            file.close();
            return bytes == 0 ? 1 : 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
