// Reading a 512-page 512 x 512 16-bit TIFF stack (256 MiB) with LoadTif, next
// to tifffile reading the same file in the same run (python's own clock
// around tifffile.imread, so that the interpreter's start is not counted).
// The ratio benchmarks report tifffile time / our time (> 1: faster). Saving
// the volume is measured the same way against tifffile.imwrite, to a new name
// and over an existing file. The peak memory of a volume save (256 MiB and
// 1 GiB, noise and smooth data) is measured in child processes beside the
// save through FreeImage's multi-page writer with its page cache in memory.
// The uncompressed volume save (TIFF_NONE) is set beside tifffile.imwrite of
// the same array at 256 MiB and 1 GiB, 8 and 16 bits.
//
//   bench_korlib2image_TiffBench --benchmark_min_time=1
//   bench_korlib2image_TiffBench --benchmark_filter=SavePeak
//   bench_korlib2image_TiffBench --benchmark_filter=Uncompressed
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <FreeImage.h>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"

#include "telvtest/PeakMemory.h"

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

// ---------------------------------------------------------------------------
// An uncompressed volume save (File > Save image as ... .tif with TIFF_NONE:
// CImageIo2::Save page by page) of 1024 x 1024 pages of noise, next to
// tifffile.imwrite of the same array (read from our file beforehand;
// python's clock around imwrite alone), both to a new name, alternating
// (TELV_BENCH_PAIRS rounds, at least five). Counters: ours_s and imwrite_s,
// and ratio (ours / imwrite per round, < 1: ours is faster), each as min,
// median and max of the rounds.

std::unique_ptr<CImage> NoiseVolume(std::int64_t mib, int bits) {
    constexpr std::int64_t c_edge = 1024;
    const std::int64_t pages = mib / (bits / 8);
    auto v = std::make_unique<CImage>(bits == 8 ? IMAGE_GREY_8 : IMAGE_GREY_16, CSize(c_edge, c_edge, pages));
    std::uint8_t* p = v->Buffer().Ptr();
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::int64_t i = 0; i + 8 <= std::int64_t(v->Buffer().Size()); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(p + i, &x, 8);
    }
    return v;
}

// Args: MiB of the volume, bits of a sample (8 or 16).
void BM_UncompressedSaveRatioToImwrite(benchmark::State& state) {
    const std::int64_t mib = state.range(0);
    const int bits = static_cast<int>(state.range(1));
    imagebench::CScratchDir scratch("tiffsavenone");
    const std::string reference = scratch.path + "/reference.tif", ours = scratch.path + "/ours.tif",
                      theirs = scratch.path + "/theirs.tif";
    const std::unique_ptr<CImage> v = NoiseVolume(mib, bits);
    const StImgSaveCfg none(static_cast<EnImageFormat>(FIF_TIFF), IMGMETA_NONE, TIFF_NONE);
    CImageIo2::Save(reference.c_str(), *v, none);
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys,time,tifffile;a=tifffile.imread(sys.argv[1]);"
        "t=time.perf_counter();tifffile.imwrite(sys.argv[2],a);print(time.perf_counter()-t)' '" +
        reference + "' '" + theirs + "' 2>/dev/null";
    for (auto _ : state) {
        imagebench::CRatios oursTime, theirTime, ratio;
        for (int i = 0; i < imagebench::Pairs(); ++i) {
            const double o = imagebench::Seconds([&] { CImageIo2::Save(ours.c_str(), *v, none); });
            std::filesystem::remove(ours);
            const double t = imagebench::PeerSeconds(cmd);
            std::filesystem::remove(theirs);
            if (t < 0) {
                state.SkipWithError("python3 with tifffile is not available");
                return;
            }
            oursTime.Add(o);
            theirTime.Add(t);
            ratio.Add(o / t);
        }
        oursTime.Report(state.counters, "ours_s");
        theirTime.Report(state.counters, "imwrite_s");
        ratio.Report(state.counters, "ratio");
    }
    state.SetLabel(std::to_string(bits) + "-bit, " + std::to_string(mib) + " MiB");
}
BENCHMARK(BM_UncompressedSaveRatioToImwrite)
    ->Args({256, 8})
    ->Args({256, 16})
    ->Args({1024, 8})
    ->Args({1024, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The peak memory of a TIFF volume save: an 8-bit volume of 1024 x 1024 x
// MiB pages (noise, or a smooth ramp that the codec shrinks well) saved with
// CImageIo2::Save, each save in a child process of its own (made there with
// its volume: the high-water mark is the save's alone), alternating with the
// same save through FreeImage's multi-page writer with its page cache in
// memory, which holds every encoded page until the file is written (cache_*),
// and with its cache in a file beside the target (file_cache_*). Counters in
// MiB and seconds: *_peak is the process's peak (volume included) over what
// the child started with, ours_over_volume the peak above the volume,
// ratio_time and ratio_time_file_cache ours / theirs per round (< 1: ours is
// faster); min, median and max of the rounds.

std::unique_ptr<CImage> Volume8(std::int64_t mib, bool noise) {
    constexpr std::int64_t c_edge = 1024;
    auto v = std::make_unique<CImage>(IMAGE_GREY_8, CSize(c_edge, c_edge, mib));
    std::uint8_t* p = v->Buffer().Ptr();
    if (noise) {
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        const std::int64_t n = c_edge * c_edge * mib;
        for (std::int64_t i = 0; i + 8 <= n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(p + i, &x, 8);
        }
    } else {
        for (std::int64_t z = 0; z < mib; ++z)
            for (std::int64_t y = 0; y < c_edge; ++y)
                for (std::int64_t x = 0; x < c_edge; ++x) *p++ = static_cast<std::uint8_t>((x + y) / 8 + z);
    }
    return v;
}

unsigned DLL_CALLCONV NoRead(void*, unsigned, unsigned, fi_handle) { return 0; }
unsigned DLL_CALLCONV NoWrite(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV NoSeek(fi_handle, long, int) { return 0; }
long DLL_CALLCONV NoTell(fi_handle) { return 0; }
unsigned DLL_CALLCONV FileRead(void* b, unsigned size, unsigned count, fi_handle h) {
    return static_cast<unsigned>(std::fread(b, size, count, static_cast<FILE*>(h)));
}
unsigned DLL_CALLCONV FileWrite(void* b, unsigned size, unsigned count, fi_handle h) {
    return static_cast<unsigned>(std::fwrite(b, size, count, static_cast<FILE*>(h)));
}
int DLL_CALLCONV FileSeek(fi_handle h, long offset, int origin) { return std::fseek(static_cast<FILE*>(h), offset, origin); }
long DLL_CALLCONV FileTell(fi_handle h) { return std::ftell(static_cast<FILE*>(h)); }

// Each plane of the 8-bit volume appended to the multi-page bitmap as a
// grey page (rows bottom up, as FreeImage keeps them).
void AppendGreyPages(FIMULTIBITMAP* multi, const CImage& v) {
    const int w = static_cast<int>(v.Size().x), h = static_cast<int>(v.Size().y);
    const std::uint8_t* src = v.Buffer().Ptr();
    for (std::int64_t z = 0; z < v.Size().z; ++z) {
        FIBITMAP* page = FreeImage_Allocate(w, h, 8);
        RGBQUAD* pal = FreeImage_GetPalette(page);
        for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
        for (int y = 0; y < h; ++y)
            std::memcpy(FreeImage_GetScanLine(page, h - 1 - y), src + (z * h + y) * std::int64_t(w), w);
        FreeImage_AppendPage(multi, page);
        FreeImage_Unload(page);
    }
}

// The volume through FreeImage's multi-page writer, its pages cached in
// memory (an empty source opened from a handle), the file written at the end.
void SaveThroughThePageCache(const std::string& path, const CImage& v) {
    // (The empty source's "no image" messages are not of interest.)
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char*) {});
    FreeImageIO none{&NoRead, &NoWrite, &NoSeek, &NoTell};
    int nothing = 0;
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmapFromHandle(FIF_TIFF, &none, &nothing, 0);
    if (multi == nullptr) throw std::runtime_error("no multi-page bitmap");
    AppendGreyPages(multi, v);
    FILE* f = std::fopen(path.c_str(), "w+b");
    FreeImageIO io{&FileRead, &FileWrite, &FileSeek, &FileTell};
    const bool ok = f != nullptr && FreeImage_SaveMultiBitmapToHandle(FIF_TIFF, multi, &io, f, 0) != 0;
    FreeImage_CloseMultiBitmap(multi, 0);
    if (f != nullptr) std::fclose(f);
    if (!ok) throw std::runtime_error("not saved");
}

// The volume through FreeImage's multi-page writer opened on the file's name,
// its pages cached in a file of the library's own beside it, encoded again
// from there into a spool file on closing (the way the volume was saved
// before the cache moved into memory).
void SaveThroughTheCacheFile(const std::string& path, const CImage& v) {
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), TRUE, FALSE, FALSE, 0);
    if (multi == nullptr) throw std::runtime_error("no multi-page bitmap");
    AppendGreyPages(multi, v);
    if (!FreeImage_CloseMultiBitmap(multi, 0)) throw std::runtime_error("not saved");
}

// Args: MiB of the volume, noise (1) or smooth (0).
void BM_TiffVolumeSavePeak(benchmark::State& state) {
    const std::int64_t mib = state.range(0);
    const bool noise = state.range(1) != 0;
    imagebench::CScratchDir scratch("tiffsavepeak");
    const std::string ours = scratch.path + "/ours.tif", theirs = scratch.path + "/cache.tif",
                      spooled = scratch.path + "/spooled.tif";
    constexpr double c_mib = 1 << 20;
    for (auto _ : state) {
        imagebench::CRatios oursPeak, oursOver, oldPeak, oursTime, oldTime, timeRatio, spoolPeak, spoolTime, spoolRatio;
        for (int i = 0; i < imagebench::Pairs(); ++i) {
            const telvtest::StChildPeak a = telvtest::PeakInChild(
                [&] { return Volume8(mib, noise); },
                [&](const std::unique_ptr<CImage>& v) { CImageIo2::Save(ours.c_str(), *v); });
            std::filesystem::remove(ours);
            const telvtest::StChildPeak b = telvtest::PeakInChild(
                [&] { return Volume8(mib, noise); },
                [&](const std::unique_ptr<CImage>& v) { SaveThroughThePageCache(theirs, *v); });
            std::filesystem::remove(theirs);
            const telvtest::StChildPeak c = telvtest::PeakInChild(
                [&] { return Volume8(mib, noise); },
                [&](const std::unique_ptr<CImage>& v) { SaveThroughTheCacheFile(spooled, *v); });
            std::filesystem::remove(spooled);
            if (!a.ok || !b.ok || !c.ok) {
                state.SkipWithError(!a.ok ? "the save failed" : "a save through the library's writer failed");
                return;
            }
            spoolPeak.Add(c.PeakOverStart() / c_mib);
            spoolTime.Add(c.seconds);
            spoolRatio.Add(a.seconds / c.seconds);
            oursPeak.Add(a.PeakOverStart() / c_mib);
            oursOver.Add(a.PeakOverStart() / c_mib - double(mib));
            oldPeak.Add(b.PeakOverStart() / c_mib);
            oursTime.Add(a.seconds);
            oldTime.Add(b.seconds);
            timeRatio.Add(a.seconds / b.seconds);
        }
        state.counters["volume_MiB"] = double(mib);
        oursPeak.Report(state.counters, "ours_peak_MiB");
        oursOver.Report(state.counters, "ours_over_volume_MiB");
        oldPeak.Report(state.counters, "cache_peak_MiB");
        oursTime.Report(state.counters, "ours_s");
        oldTime.Report(state.counters, "cache_s");
        timeRatio.Report(state.counters, "ratio_time");
        spoolPeak.Report(state.counters, "file_cache_peak_MiB");
        spoolTime.Report(state.counters, "file_cache_s");
        spoolRatio.Report(state.counters, "ratio_time_file_cache");
    }
    state.SetLabel(noise ? "noise" : "smooth");
}
BENCHMARK(BM_TiffVolumeSavePeak)
    ->Args({256, 1})
    ->Args({256, 0})
    ->Args({1024, 1})
    ->Args({1024, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
