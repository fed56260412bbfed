// The walk through the Xelo tool entries the general walk leaves out: the
// asked filters, line erosion, the two-image operations, extrema, labels
// and their pictures, the Fourier tools and rotation means with their CSV
// savers, co-occurrence, tortuosity, skeletons, the volume view and the
// settings.
#include "WalkFixture.h"

namespace menuwalkxelotest {

using namespace walktest;

TEST_F(MenuWalk, XeloToolsOnFittingImages) {
    const std::string d = m_dir.string();
    const std::string grey = " \\| 64x48x16 int 8bpp G", mask = " \\| 64x48x16 int 8bpp M";
    std::vector<StStep> steps = {
        // The asked filters: each question answered as it comes.
        {.action = "make_image", .documents = 1},
        {.action = "tool_mean_asked", .answers = {"shot:mean", "Ok"}, .documents = 2, .entry = ".*" + grey},
        {.action = "tool_gauss_asked", .answers = {"spin:FilterSize=5", "shot:gauss", "Ok"}, .documents = 3, .entry = ".*" + grey},
        {.action = "tool_median_asked", .answers = {"Ok"}, .documents = 4, .entry = ".*" + grey},
        {.action = "tool_shrink_asked", .answers = {"shot:shrink", "Ok"}, .documents = 5,
         .entry = ".* \\| 32x24x8 int 8bpp G"},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        {.action = "make_image", .documents = 1},
        {.action = "tool_erosion_line", .answers = {"shot:line", "Ok"}, .documents = 2, .entry = ".*" + grey},
        {.action = "tool_regional_maxima", .documents = 3, .entry = ".*" + mask},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Fourier transform and back; spectra and their rotation means, saved.
        {.action = "make_image", .documents = 1},
        {.action = "tool_fft", .documents = 2, .entry = ".* \\| 64x48x16 complex 64bpp C"},
        {.action = "tool_inverse_fft", .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        {.action = "make_image", .documents = 1},
        {.action = "tool_power_spectrum", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 float 32bpp G"},
        {.action = "tool_rotation_mean", .documents = 2, .entry = ".* - Attributeview \\| 64x48x16 float 32bpp G"},
        {.action = "save_rotation_mean", .files = {d + "/rotmean.csv"}, .documents = 2},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        {.action = "make_image", .documents = 1},
        {.action = "tool_autocovariance", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 float 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".*" + grey},
        {.action = "tool_rotation_mean_autocov", .documents = 1, .entry = ".* - Attributeview" + grey},
        {.action = "save_rotation_mean_covariance", .files = {d + "/rotmean-cov.csv"}, .documents = 1},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Co-occurrence; operations of two grey images (the question offers
        // the other open image).
        {.action = "make_image", .documents = 1},
        {.action = "tool_cooccurrence", .documents = 2, .entry = ".* \\| 13x256x256 int 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1},
        {.action = "make_image", .documents = 2},
        {.action = "tool_subtract_image", .answers = {"OK"}, .documents = 3, .entry = ".*" + grey},
        {.action = "tool_min_image", .answers = {"OK"}, .documents = 4, .entry = ".*" + grey},
        {.action = "tool_max_image", .answers = {"OK"}, .documents = 5, .entry = ".*" + grey},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Mask and reconstruction: a grey image and its threshold.
        {.action = "make_image", .documents = 1},
        {.action = "tool_reconstruct_dilation", .answers = {"OK"}, .documents = 1,
         .dialog = "Second Image Needed | This tool combines the focused image with another open image."},
        // The threshold opens at its default, 128; at 0 every voxel is
        // foreground, a mask that holds the marker image below.
        {.action = "tool_threshold_asked", .answers = {"shot:threshold", "text:pixel value=0", "Ok"}, .documents = 2, .entry = ".*" + mask},
        {.action = "tool_mask_image", .answers = {"OK"}, .documents = 3, .entry = ".*" + grey},
        {.action = "tool_reconstruct_dilation", .answers = {"OK"}, .documents = 4, .entry = ".*" + grey},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Two-valued tools, each on the thresholded test image.
        {.action = "make_image", .documents = 1},
        {.action = "tool_threshold", .documents = 2, .entry = ".*" + mask},
        {.action = "tool_filter_small_objects", .documents = 3, .entry = ".*" + mask},
        {.action = "tool_count_neighbors", .documents = 4, .entry = ".*" + grey},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3, .entry = ".*" + mask},
        // Tortuosity goes to the attributes; closing the document there
        // leaves the threshold focused.
        {.action = "tool_tortuosity", .documents = 3, .entry = ".* - Attributeview" + mask},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".*" + mask},
        {.action = "tool_skeleton", .answers = {"shot:skeleton", "Ok"}, .documents = 3, .entry = ".*" + mask},
        {.action = "tool_skeleton_analyze", .documents = 4, .entry = ".*" + grey},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Watershed lines removed, labels as grey levels, the volume view.
        {.action = "make_image", .documents = 1},
        {.action = "tool_watershed", .answers = {"Ok"}, .documents = 2, .entry = ".*" + grey},
        {.action = "tool_remove_watersheds", .documents = 3, .entry = ".*" + grey},
        {.action = "tool_label_visualization", .documents = 4, .entry = ".*" + grey},
        {.action = "volume_view", .documents = 4, .entry = ".* - Volumerendering\\*" + grey},
        // The settings, shown and kept.
        {.action = "settings_folders", .answers = {"shot:folders", "Ok"}, .documents = 4},
        {.action = "settings_documents", .answers = {"shot:documents", "Ok"}, .documents = 4},
        {.action = "save_session_and_quit", .files = {d + "/final-session.xml"}},
    };
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk_xelo");
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    ExpectSteps(steps);

    // The rotation means went to their files, one row per radius after the
    // two comment lines.
    for (const auto& [name, what] : {std::pair{"rotmean.csv", "ImageData"}, std::pair{"rotmean-cov.csv", "Covariance"}}) {
        const std::string text = ReadFile(m_dir / name);
        EXPECT_EQ(text.rfind(std::string("# Rotation Mean of ") + what + " of test\n# Inserted Value: 0, Digitization Factor: 1\n0;", 0), 0u)
            << name << ":\n" << text;
    }
    // At radius 0 the power spectrum's rotation mean is the spectrum's
    // centre, |sum v|^2 / N of the test image.
    Python("import numpy as np, sys\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "v = ((x * 4 + y + z * 8) & 255).astype(float)\n"
           "rows = np.loadtxt('" + d + "/rotmean.csv', delimiter=';', comments='#')\n"
           "want = v.sum() ** 2 / v.size\n"
           "print('radius 0:', rows[0, 1], 'numpy:', want)\n"
           "sys.exit(0 if rows[0, 0] == 0 and abs(rows[0, 1] - want) <= 1e-5 * want else 1)\n");
}

}  // namespace menuwalkxelotest
