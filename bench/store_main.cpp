// A driver for timing the configuration store as whole processes, side by side
// with cat and cp + sync of the same file.
//
//   quillora_bench_store make DIR LINES       writes DIR/quillora.txt with LINES configurations
//   quillora_bench_store list DIR NAME        prints every name, then the value of NAME
//   quillora_bench_store save DIR NAME VALUE  saves VALUE under NAME
#include "store/ConfigStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace quillora;

namespace {

constexpr const char* kUsage = "usage: quillora_bench_store make DIR LINES\n"
                               "       quillora_bench_store list DIR NAME\n"
                               "       quillora_bench_store save DIR NAME VALUE\n";

// Ticks like a real configuration, and a remark of ordinary length.
constexpr const char* kValue = "XXXXXXXXXXXXXX......XXXXXXXXXXXXXX;tripod only, bright daylight";

// The name of the n-th configuration of a made store.
std::string configName(long n)
{
    return "Config" + std::to_string(n);
}

void makeStore(long lines)
{
    std::FILE* out = std::fopen(kStoreFileName, "wb");
    if (out == nullptr) {
        std::perror(kStoreFileName);
        std::exit(1);
    }
    for (long n = 1; n <= lines; ++n)
        std::fprintf(out, "%s;%s\r\n", configName(n).c_str(), kValue);
    if (std::fclose(out) != 0) {
        std::perror(kStoreFileName);
        std::exit(1);
    }
}

// Prints the names as the window would add them to its list: one by one, as read.
void list(const std::string& name)
{
    constexpr std::size_t kFlushAt = 1 << 16;
    std::string out;
    const auto flush = [&] {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    };
    const std::string value = readStore(
        [&](std::string_view entry) {
            out.append(entry).push_back('\n');
            if (out.size() >= kFlushAt)
                flush();
        },
        &name);
    out.append(value).push_back('\n');
    flush();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool known = (command == "make" && argc == 4) || (command == "list" && argc == 4) ||
                       (command == "save" && argc == 5);
    if (!known) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    try {
        if (command == "make")
            makeStore(std::strtol(argv[3], nullptr, 10));
        else if (command == "list")
            list(argv[3]);
        else
            saveConfiguration(argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
