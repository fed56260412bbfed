// Loading and saving a 512^3 16-bit volume as PEXA and PEXA.gz, next to the
// speed of reading the same files without any format work: plain reads into
// a buffer (what "cat file > /dev/null" does) and zlib in 1 MiB blocks (the
// gzip streams pass blocks of that size straight to gzread and gzwrite).
//
//   bench_korlib2image_PexaBench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/GzStream.h"

#include "BenchFiles.h"

using namespace TELV;

namespace {

constexpr int c_n = 512;

struct Fixture {
    imagebench::CScratchDir scratch{"pexabench"};
    std::string dir = scratch.path;
    std::unique_ptr<CImage> volume;
    std::string plain = dir + "/v.pexa", gz = dir + "/v.pexa.gz";

    Fixture() {
        // A smooth volume with noise: what a reconstruction looks like, and
        // compressible the way such data is.
        volume = std::make_unique<CImage>(IMAGE_GREY_16, CSize(c_n, c_n, c_n));
        auto* p = reinterpret_cast<std::uint16_t*>(volume->Buffer().Ptr());
        std::mt19937 rng(1);
        for (std::int64_t z = 0; z < c_n; ++z)
            for (std::int64_t y = 0; y < c_n; ++y)
                for (std::int64_t x = 0; x < c_n; ++x)
                    *p++ = static_cast<std::uint16_t>(20000 + 30 * ((x + y + z) % 512) + (rng() & 63));
        CImageIO::Save(plain.c_str(), *volume);
        CImageIO::Save(gz.c_str(), *volume);
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

const std::int64_t c_bytes = std::int64_t(c_n) * c_n * c_n * 2;

void BM_ReadPlainFile(benchmark::State& state) {
    Data();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(Data().plain.c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// The same read into fresh memory of the volume's size, as every load must
// fill an image it has just allocated (with the huge-page advice the loader
// gives).
void ReadIntoNewMemory(const std::string& path) {
    CImage img(IMAGE_GREY_16, CSize(c_n, c_n, c_n));
    AdviseHugePages(img.Buffer().Ptr(), img.Buffer().Size(), Impl::c_nHugePagesFrom);
    const int fd = ::open(path.c_str(), O_RDONLY);
    unsigned char* p = img.Buffer().Ptr();
    size_t got = 0;
    for (ssize_t n; got < img.Buffer().Size() &&
                    (n = ::read(fd, p + got, std::min<size_t>(1 << 24, img.Buffer().Size() - got))) > 0;)
        got += static_cast<size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(p);
}

void BM_ReadPlainFileIntoNewMemory(benchmark::State& state) {
    Data();
    for (auto _ : state) ReadIntoNewMemory(Data().plain);
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// Writing the volume's bytes to a file unchanged (what "cat > file" does).
void BM_WritePlainFile(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/raw.bin";
    const CImage& v = *Data().volume;
    for (auto _ : state) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (size_t at = 0; at < v.Buffer().Size(); at += 1 << 24)
            if (::write(fd, v.Buffer().Ptr() + at, std::min<size_t>(1 << 24, v.Buffer().Size() - at)) < 0) break;
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// The C library's buffered reads and writes of the same bytes in 1 MiB blocks.
void BM_FreadFile(benchmark::State& state) {
    Data();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(Data().plain.c_str(), "rb");
        while (std::fread(buf.data(), 1, buf.size(), f) > 0) {
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_FwriteFile(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/raw.bin";
    const CImage& v = *Data().volume;
    for (auto _ : state) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        for (size_t at = 0; at < v.Buffer().Size(); at += 1 << 20)
            std::fwrite(v.Buffer().Ptr() + at, 1, std::min<size_t>(1 << 20, v.Buffer().Size() - at), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_LoadPexa(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        std::unique_ptr<CImage> img(CImageIO::Load(Data().plain.c_str()));
        benchmark::DoNotOptimize(img->Buffer().Ptr());
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// The file's pages dropped from the page cache: the next read comes from
// the disk, and only read-ahead of sequential reads keeps it fast.
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_ReadPlainFileIntoNewMemoryUncached(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        state.PauseTiming();
        Evict(Data().plain);
        state.ResumeTiming();
        ReadIntoNewMemory(Data().plain);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_LoadPexaUncached(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        state.PauseTiming();
        Evict(Data().plain);
        state.ResumeTiming();
        std::unique_ptr<CImage> img(CImageIO::Load(Data().plain.c_str()));
        benchmark::DoNotOptimize(img->Buffer().Ptr());
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// numpy.fromfile of the whole file (python's clock around the call alone).
double NumpySeconds() {
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys,time,numpy as np;t=time.perf_counter();"
        "a=np.fromfile(sys.argv[1],dtype=np.uint8);d=time.perf_counter()-t;print(d)' '" +
        Data().plain + "' 2>/dev/null";
    return imagebench::PeerSeconds(cmd);
}

void BM_NumpyFromfile(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        const double s = NumpySeconds();
        if (s < 0) {
            state.SkipWithError("python3 with numpy is not available");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// Alternating runs in one process (TELV_BENCH_PAIRS, at least five): the
// load against reading the same bytes into new memory and against
// numpy.fromfile. Each round's ratios (load / read, load / fromfile) are
// summarised as min, median and max; the *_ms counters are the best runs.
void BM_LoadRatios(benchmark::State& state) {
    Data();
    using imagebench::Seconds;
    for (auto _ : state) {
        double load = 1e9, read = 1e9, numpy = 1e9;
        imagebench::CRatios perRead, perFromfile;
        for (int i = 0; i < imagebench::Pairs(); ++i) {
            const double l = Seconds([] {
                std::unique_ptr<CImage> img(CImageIO::Load(Data().plain.c_str()));
                benchmark::DoNotOptimize(img->Buffer().Ptr());
            });
            const double r = Seconds([] { ReadIntoNewMemory(Data().plain); });
            const double n = NumpySeconds();
            if (n < 0) {
                state.SkipWithError("python3 with numpy is not available");
                return;
            }
            load = std::min(load, l);
            read = std::min(read, r);
            numpy = std::min(numpy, n);
            perRead.Add(l / r);
            perFromfile.Add(l / n);
        }
        state.counters["load_ms"] = load * 1000;
        state.counters["read_ms"] = read * 1000;
        state.counters["fromfile_ms"] = numpy * 1000;
        perRead.Report(state.counters, "load_per_read");
        perFromfile.Report(state.counters, "load_per_fromfile");
    }
}

void BM_SavePexa(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/out.pexa";
    for (auto _ : state) CImageIO::Save(out.c_str(), *Data().volume);
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

// A save to a new name (removed between the saves, outside the clock): no
// flush before a rename, as with the plain write above.
void BM_SavePexaNewName(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/new.pexa";
    for (auto _ : state) {
        state.SetIterationTime(imagebench::Seconds([&] { CImageIO::Save(out.c_str(), *Data().volume); }));
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_GzreadFile(benchmark::State& state) {
    Data();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        gzifstream in(Data().gz.c_str(), std::ios::in | std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_LoadPexaGz(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        std::unique_ptr<CImage> img(CImageIO::Load(Data().gz.c_str()));
        benchmark::DoNotOptimize(img->Buffer().Ptr());
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_GzwriteFile(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/raw.gz";
    // The same bytes in file order, so that zlib sees the same data.
    std::vector<char> body(static_cast<size_t>(c_bytes));
    {
        const int fd = ::open(Data().plain.c_str(), O_RDONLY);
        std::vector<char> all(static_cast<size_t>(c_bytes) + 4096);
        size_t got = 0;
        for (ssize_t n; (n = ::read(fd, all.data() + got, all.size() - got)) > 0;) got += static_cast<size_t>(n);
        ::close(fd);
        std::copy(all.data() + (got - body.size()), all.data() + got, body.begin());
    }
    for (auto _ : state) {
        gzofstream f(out.c_str(), std::ios::out | std::ios::binary);
        for (size_t at = 0; at < body.size(); at += 1 << 20)
            f.write(body.data() + at, static_cast<std::streamsize>(std::min<size_t>(1 << 20, body.size() - at)));
    }
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

void BM_SavePexaGz(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/out.pexa.gz";
    for (auto _ : state) CImageIO::Save(out.c_str(), *Data().volume);
    state.SetBytesProcessed(state.iterations() * c_bytes);
}

BENCHMARK(BM_ReadPlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPlainFileIntoNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPexa)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumpyFromfile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReadPlainFileIntoNewMemoryUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadPexaUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadRatios)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WritePlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePexa)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePexaNewName)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GzreadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPexaGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzwriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SavePexaGz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
