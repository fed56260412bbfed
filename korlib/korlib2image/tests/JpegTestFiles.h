// JPEG files of the image file format tests, written with libjpeg: grey,
// colour and CMYK of any sampling, colour space, coding and restart
// interval, with a comment and EXIF where given; samples of smooth ramps
// with noise, so that every block has coefficients to code.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

// How a test file is written.
struct StJpegSpec {
    std::string name;
    int w = 17, h = 9;
    int components = 3;                // 1 (grey), 3 (RGB in) or 4 (CMYK in)
    J_COLOR_SPACE stored = JCS_YCbCr;  // the file's colour space
    int hs = 2, vs = 2;                // sampling factors of the first component (the others 1 x 1)
    bool progressive = false, optimize = false, arithmetic = false;
    bool adobe = true;                 // an Adobe marker where libjpeg writes one (RGB, CMYK, YCCK)
    int restart = 0;                   // restart interval in MCUs
    int restartRows = 0;               // restart interval in MCU rows (where restart is 0)
    int quality = 90;
    std::string comment, exif;
};

struct StJpgFailure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" inline void TestJpgFailure(j_common_ptr c) {
    std::longjmp(reinterpret_cast<StJpgFailure*>(c->err)->jump, 1);
}

// Samples of smooth ramps with noise, differing per channel (so that the
// colour's subsampling and the DCT's rounding show in the decoded pixels).
inline unsigned char Sample(int k, int x, int y, std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<unsigned char>((x * (3 + k) + y * (5 - k) + k * 70 + ((x / 5 + y / 3) % 7) * 9 +
                                       static_cast<int>(seed >> 28)) %
                                      256);
}

// The file, or "" where libjpeg refuses to write it.
inline std::string WriteJpeg(const StJpegSpec& s) {
    std::vector<unsigned char> row(static_cast<std::size_t>(s.w) * s.components);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct c{};
    StJpgFailure err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &TestJpgFailure;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&c);
        std::free(out);
        return "";
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(s.w);
    c.image_height = static_cast<JDIMENSION>(s.h);
    c.input_components = s.components;
    c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, s.stored);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.components > 1) {
        c.comp_info[0].h_samp_factor = s.hs;
        c.comp_info[0].v_samp_factor = s.vs;
    }
    if (!s.adobe) c.write_Adobe_marker = FALSE;
    c.optimize_coding = s.optimize ? TRUE : FALSE;
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    c.restart_interval = static_cast<unsigned>(s.restart);
    if (s.restart == 0) c.restart_in_rows = s.restartRows;
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (!s.comment.empty())
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(s.comment.data()),
                          static_cast<unsigned>(s.comment.size()));
    if (!s.exif.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s.exif.data()),
                          static_cast<unsigned>(s.exif.size()));
    std::uint32_t seed = static_cast<std::uint32_t>(s.w * 31 + s.h);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < s.w; ++x)
            for (int k = 0; k < s.components; ++k)
                row[static_cast<std::size_t>(x) * s.components + k] =
                    Sample(k, x, static_cast<int>(c.next_scanline), seed);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string file(reinterpret_cast<char*>(out), size);
    std::free(out);
    return file;
}

}  // namespace jpegtest
