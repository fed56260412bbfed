// Reading a 512-page 512 x 512 16-bit TIFF stack (256 MiB) with LoadTif, next
// to tifffile reading the same file in the same run (python's own clock
// around tifffile.imread, so that the interpreter's start is not counted).
// The ratio benchmarks report tifffile time / our time (> 1: faster). Saving
// the volume is measured the same way against tifffile.imwrite, to a new name
// and over an existing file.
//
//   bench_korlib2image_TiffBench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"

#include "BenchFiles.h"

using namespace TELV;

namespace {

constexpr int c_n = 512;

struct Fixture {
    imagebench::CScratchDir scratch{"tiffbench"};
    std::string dir = scratch.path, path = dir + "/stack.tif";

    Fixture() {
        CImage volume(IMAGE_GREY_16, CSize(c_n, c_n, c_n));
        auto* p = reinterpret_cast<std::uint16_t*>(volume.Buffer().Ptr());
        std::mt19937 rng(1);
        for (std::int64_t i = 0; i < std::int64_t(c_n) * c_n * c_n; ++i) *p++ = static_cast<std::uint16_t>(rng());
        CImageIO::SaveTif(path.c_str(), volume);
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

double OurSeconds() {
    return imagebench::Seconds([] {
        std::unique_ptr<CImage> img(CImageIO::LoadTif(TheFixture().path.c_str()));
        benchmark::DoNotOptimize(img->Buffer().Ptr());
    });
}

// The seconds tifffile takes to read the file once; a negative number when
// python or tifffile is missing.
double TifffileSeconds() {
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys,time,tifffile;t=time.perf_counter();a=tifffile.imread(sys.argv[1]);"
        "d=time.perf_counter()-t;assert a.shape==(512,512,512);print(d)' '" +
        TheFixture().path + "' 2>/dev/null";
    return imagebench::PeerSeconds(cmd);
}

void BM_LoadTif(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        std::unique_ptr<CImage> img(CImageIO::LoadTif(TheFixture().path.c_str()));
        benchmark::DoNotOptimize(img->Buffer().Ptr());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_LoadTif)->Unit(benchmark::kMillisecond);

void BM_TifffileImread(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        const double s = TifffileSeconds();
        if (s < 0) {
            state.SkipWithError("python3 with tifffile is not available");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_TifffileImread)->UseManualTime()->Unit(benchmark::kMillisecond);

// Best of five of each, alternating, in one run.
void BM_RatioTifffileToOurs(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        double ours = std::numeric_limits<double>::max(), theirs = std::numeric_limits<double>::max();
        for (int i = 0; i < 5; ++i) {
            ours = std::min(ours, OurSeconds());
            const double t = TifffileSeconds();
            if (t < 0) {
                state.SkipWithError("python3 with tifffile is not available");
                return;
            }
            theirs = std::min(theirs, t);
        }
        state.counters["ours_ms"] = ours * 1000;
        state.counters["tifffile_ms"] = theirs * 1000;
        state.counters["ratio"] = theirs / ours;
    }
}
BENCHMARK(BM_RatioTifffileToOurs)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Saving the same volume, next to tifffile.imwrite of the same array (the
// array read from our file beforehand; python's clock around imwrite alone).

CImage& Volume() {
    static std::unique_ptr<CImage> volume(CImageIO::LoadTif(TheFixture().path.c_str()));
    return *volume;
}

// A save to a new name, or over a file of the same size (which our save
// flushes to the disk before it renames the new file over the old one).
double OurSaveSeconds(bool replace) {
    const std::string out = TheFixture().dir + "/ours.tif";
    if (replace) std::filesystem::copy_file(TheFixture().path, out);
    const double s = imagebench::Seconds([&] { CImageIO::SaveTif(out.c_str(), Volume()); });
    std::filesystem::remove(out);
    return s;
}

// tifffile.imwrite to a new name, or over a file of the same size, then (with
// sync) os.fsync of the file written.
double TifffileSaveSeconds(bool replace, bool sync) {
    const std::string out = TheFixture().dir + "/theirs.tif";
    if (replace) std::filesystem::copy_file(TheFixture().path, out);
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys,os,time,tifffile;a=tifffile.imread(sys.argv[1]);"
        "t=time.perf_counter();tifffile.imwrite(sys.argv[2],a);\n"
        "if sys.argv[3]==\"1\":\n fd=os.open(sys.argv[2],os.O_RDONLY);os.fsync(fd);os.close(fd)\n"
        "print(time.perf_counter()-t)' '" +
        TheFixture().path + "' '" + out + "' " + (sync ? "1" : "0") + " 2>/dev/null";
    const double s = imagebench::PeerSeconds(cmd);
    std::filesystem::remove(out);
    return s;
}

// The same volume through the other save (the one that keeps the image's
// attributes in a tag, as the workbench's image saver does), to a new name.
void BM_SaveTifWithAttributes(benchmark::State& state) {
    Volume();
    const std::string out = TheFixture().dir + "/attributes.tif";
    for (auto _ : state) {
        state.SetIterationTime(imagebench::Seconds(
            [&] { CImageIo2::Save(out.c_str(), Volume(), StImgSaveCfg(IMGFMT_AUTO, IMGMETA_IF_PRESENT)); }));
        std::filesystem::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_SaveTifWithAttributes)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arg: 1 saves over an existing file.
void BM_SaveTif(benchmark::State& state) {
    Volume();
    for (auto _ : state) state.SetIterationTime(OurSaveSeconds(state.range(0) != 0));
    state.SetLabel(state.range(0) != 0 ? "over a file" : "new name");
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_SaveTif)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of a save to a new name: the volume's bytes in one write to a
// new file (its blocks reserved first, as tifffile does), no TIFF at all.
void BM_WriteFloor(benchmark::State& state) {
    const CImage& v = Volume();
    const std::string out = TheFixture().dir + "/floor.bin";
    for (auto _ : state) {
        bool ok = true;
        state.SetIterationTime(imagebench::Seconds([&] {
            const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ok = fd >= 0;
            if (!ok) return;
            (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(v.Buffer().Size() + 8));
            for (size_t done = 0; ok && done < v.Buffer().Size();) {
                const ssize_t n = ::pwrite(fd, v.Buffer().Ptr() + done, v.Buffer().Size() - done,
                                           static_cast<off_t>(8 + done));
                ok = n > 0;
                done += ok ? static_cast<size_t>(n) : 0;
            }
            ::close(fd);
        }));
        std::filesystem::remove(out);
        if (!ok) {
            state.SkipWithError("cannot write the scratch file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_WriteFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

// Args: over an existing file, fsync after imwrite.
void BM_TifffileImwrite(benchmark::State& state) {
    Volume();
    const bool replace = state.range(0) != 0, sync = state.range(1) != 0;
    for (auto _ : state) {
        const double s = TifffileSaveSeconds(replace, sync);
        if (s < 0) {
            state.SkipWithError("python3 with tifffile is not available");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetLabel(std::string(replace ? "over a file, " : "new name, ") + (sync ? "imwrite + fsync" : "imwrite"));
    state.SetBytesProcessed(state.iterations() * std::int64_t(c_n) * c_n * c_n * 2);
}
BENCHMARK(BM_TifffileImwrite)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Alternating runs in one process (TELV_BENCH_PAIRS, at least five); the
// *_ms counters and ratio* are from the best runs, ratio > 1: ours is
// faster. ratio: new names, ours against plain imwrite. Over an existing
// file ours flushes before its rename: ratio_replace against plain imwrite
// over the file, ratio_replace_fsync against imwrite + fsync. Each round's
// save to a new name / imwrite to a new name is summarised as
// ours_per_imwrite_min, _median and _max (< 1: ours is faster).
void BM_SaveRatioTifffileToOurs(benchmark::State& state) {
    Volume();
    for (auto _ : state) {
        const double none = std::numeric_limits<double>::max();
        double ours = none, plain = none, oursOver = none, plainOver = none, syncedOver = none;
        imagebench::CRatios perImwrite;
        for (int i = 0; i < imagebench::Pairs(); ++i) {
            const double o = OurSaveSeconds(false);
            oursOver = std::min(oursOver, OurSaveSeconds(true));
            const double t = TifffileSaveSeconds(false, false);
            const double u = TifffileSaveSeconds(true, false);
            const double v = TifffileSaveSeconds(true, true);
            if (t < 0 || u < 0 || v < 0) {
                state.SkipWithError("python3 with tifffile is not available");
                return;
            }
            ours = std::min(ours, o);
            plain = std::min(plain, t);
            plainOver = std::min(plainOver, u);
            syncedOver = std::min(syncedOver, v);
            perImwrite.Add(o / t);
        }
        state.counters["ours_ms"] = ours * 1000;
        state.counters["imwrite_ms"] = plain * 1000;
        state.counters["ratio"] = plain / ours;
        state.counters["ours_replace_ms"] = oursOver * 1000;
        state.counters["imwrite_replace_ms"] = plainOver * 1000;
        state.counters["imwrite_replace_fsync_ms"] = syncedOver * 1000;
        state.counters["ratio_replace"] = plainOver / oursOver;
        state.counters["ratio_replace_fsync"] = syncedOver / oursOver;
        perImwrite.Report(state.counters, "ours_per_imwrite");
    }
}
BENCHMARK(BM_SaveRatioTifffileToOurs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
