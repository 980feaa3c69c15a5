// Times applyToHost on a large host file against `cp` of the same file followed
// by `sync` of the copy: the least any rewrite that lands safely on disk costs.
// The copy goes once to a new file and once over an old copy, which like the
// apply has to free the blocks of the content it replaces.
// Both run with the page cache warm and are alternated, so that drift in the
// machine's load reaches both alike.
//
//   quillora_bench_apply [directory] [megabytes] [runs]
//
// The directory (default: a new one under the system's temporary directory)
// becomes the working directory and is left behind with the host file in it.
#include "host/HostFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillora;

namespace {

constexpr std::size_t kLineLength = 225; // with the record mark, without CR LF

std::string recordLine(std::size_t number)
{
    std::string line = "record " + std::to_string(number) + " ";
    while (line.size() < kLineLength - 1)
        line += static_cast<char>('A' + line.size() % 26);
    return line + kRecordMark;
}

void makeHostFile(std::size_t bytes)
{
    std::filesystem::create_directories("APP");
    std::ofstream out("APP/PHOTO1.ZAP", std::ios::binary | std::ios::trunc);
    std::size_t written = 0;
    for (std::size_t r = 0; written < bytes; ++r) {
        const std::string line =
            (r == kNameRecord ? "Config1" + std::string(1, kRecordMark) : recordLine(r)) + "\r\n";
        out << line;
        written += line.size();
    }
}

void warmPageCache()
{
    std::ifstream in("APP/PHOTO1.ZAP", std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
        ;
}

template <typename Work> double secondsOf(Work work)
{
    ::sync(); // start from no dirty pages, whoever wrote them
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string directory = argc > 1 ? argv[1] : "";
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 100;
    const int runs = argc > 3 ? std::stoi(argv[3]) : 7;
    if (directory.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return 1;
        directory = pattern;
    }
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    makeHostFile(megabytes << 20);
    warmPageCache();

    // The copy over an existing file frees the old blocks as the apply does
    // when its new file replaces the old one.
    if (std::system("cp APP/PHOTO1.ZAP kept.zap") != 0)
        return 1;
    const auto copyTo = [](const char* name) {
        return [name] {
            const std::string command =
                std::string("cp APP/PHOTO1.ZAP ") + name + " && sync " + name;
            if (std::system(command.c_str()) != 0)
                std::exit(1);
        };
    };

    Ticks ticks{};
    ticks.fill(true);
    std::vector<double> applies, fresh, kept, ratios, keptRatios;
    for (int run = 0; run < runs; ++run) {
        ticks[run % ticks.size()] = !ticks[run % ticks.size()];
        const std::function<void()> work[] = {
            [&] { applyToHost("Config" + std::to_string(run), ticks); },
            copyTo("fresh.zap"),
            copyTo("kept.zap"),
        };
        // The order of the three turns from run to run.
        double seconds[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int which = (run + k) % 3;
            seconds[which] = secondsOf(work[which]);
        }
        std::filesystem::remove("fresh.zap");
        applies.push_back(seconds[0]);
        fresh.push_back(seconds[1]);
        kept.push_back(seconds[2]);
        ratios.push_back(seconds[0] / seconds[1]);
        keptRatios.push_back(seconds[0] / seconds[2]);
        std::printf("run %d  apply %.3f s  cp+sync %.3f s (ratio %.3f)  over a copy %.3f s "
                    "(ratio %.3f)\n",
                    run + 1, seconds[0], seconds[1], ratios.back(), seconds[2], keptRatios.back());
    }
    const auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    std::printf("host file %zu MB in %s, %d runs each\n", megabytes, directory.c_str(), runs);
    std::printf("median apply %.3f s\n", median(applies));
    std::printf(
        "cp + sync to a new file:      median %.3f s, ratio median %.3f, runs %.3f to %.3f\n",
        median(fresh), median(ratios), range(ratios).first, range(ratios).second);
    std::printf(
        "cp + sync over an old copy:   median %.3f s, ratio median %.3f, runs %.3f to %.3f\n",
        median(kept), median(keptRatios), range(keptRatios).first, range(keptRatios).second);
}
