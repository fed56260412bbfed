// The menu walk: the workbench runs with its default parameter file under
// Xvfb, and a driver daemon goes through the File, Tools, View and Help menus
// one entry after the other, answering the file questions and dialogs as a
// user would. Every saver writes a file of the test image, every loader reads
// one back, every tool runs on an image that suits it, and the failures give
// an error box while the open documents stay. One screenshot per step goes
// to the build folder. MENU_WALK_KEEP=1 keeps the run folder (trace, log,
// files) also when the walk passes.
#include "WalkFixture.h"

namespace menuwalktest {

using namespace walktest;

TEST_F(MenuWalk, EveryMenuEntryOnAFittingImage) {
    const std::string d = m_dir.string();
    Python("import numpy as np, tifffile\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "vol = ((x * 4 + y + z * 8) & 255).astype(np.uint8)\n"
           "for i in range(16):\n"
           "    tifffile.imwrite('" + d + "/stack_%02d.tif' % i, vol[i])\n"
           "tifffile.imwrite('" + d + "/slice.tif', vol[3])\n"
           "open('" + d + "/broken.pexa', 'wb').write(b'not an image at all\\n' * 10)\n"
           "open('" + d + "/header-only.png', 'wb').write(bytes([0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0]))\n"
           // Three pages, the second of a codec libtiff lacks (JPEG 2000, 34712).
           "tifffile.imwrite('" + d + "/jp2k-page2.tif', vol[:3], photometric='minisblack', metadata=None)\n"
           "with tifffile.TiffFile('" + d + "/jp2k-page2.tif') as tf:\n"
           "    at = tf.pages[1].tags[259].valueoffset\n"
           "b = bytearray(open('" + d + "/jp2k-page2.tif', 'rb').read())\n"
           "b[at:at + 2] = (34712).to_bytes(2, 'little')\n"
           "open('" + d + "/jp2k-page2.tif', 'wb').write(b)\n"
           "np.arange(7 * 5 * 3, dtype='<f4').tofile('" + d + "/scan.vol')\n"
           "open('" + d + "/scan.vol.info', 'w').write('! PyHST_SLAVE VOLUME INFO FILE\\nNUM_X = 7\\nNUM_Y = 5\\n"
           "NUM_Z = 3\\nvoxelSize = 0.75\\nBYTEORDER = LOWBYTEFIRST\\n')\n");

    std::string stack;
    for (int i = 0; i < 16; ++i) stack += (i ? "|" : "") + d + "/stack_" + (i < 10 ? "0" : "") + std::to_string(i) + ".tif";
    const std::string grey = " \\| 64x48x16 int 8bpp G";
    std::vector<StStep> steps = {
        // Without a document the entries that need one are off.
        {.action = "save_image", .documents = 0, .enabled = false},
        {.action = "close_document", .documents = 0, .enabled = false},
        {.action = "surface_view", .documents = 0, .enabled = false},
        {.action = "view_attributes", .documents = 0, .enabled = false},
        {.action = "close_view", .documents = 0, .enabled = false},
        {.action = "tool_mean", .documents = 0, .enabled = false},
        {.action = "make_image", .documents = 1, .entry = "test - Sliceview\\*" + grey},
        // Every saver writes the test image; saving names the document after the file.
        {.action = "save_image", .files = {d + "/walk.pexa"}, .documents = 1, .entry = "walk.pexa - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/walk.raw"}, .documents = 1, .entry = "walk.raw - Sliceview" + grey},
        {.action = "save_avs", .files = {d + "/walk.rec"}, .documents = 1, .entry = "walk.rec - Sliceview" + grey},
        {.action = "save_gvk", .files = {d + "/walk.gvk"}, .documents = 1, .entry = "walk.gvk - Sliceview" + grey},
        {.action = "save_rek", .files = {d + "/walk.rek"}, .documents = 1, .entry = "walk.rek - Sliceview" + grey},
        {.action = "save_svif", .files = {d + "/walk.svif"}, .documents = 1, .entry = "walk.svif - Sliceview" + grey},
        {.action = "export_attributes", .files = {d + "/walk-attributes.xml"}, .documents = 1},
        // A name without the type's extension: the workbench offers to add it.
        {.action = "save_session", .files = {d + "/walk-session"}, .answers = {"Yes"}, .documents = 1},
        // Every loader reads one of them back as a new document.
        {.action = "open_image", .files = {d + "/walk.pexa"}, .documents = 2, .entry = "walk.pexa 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-pexa.raw"}, .documents = 2, .entry = "back-pexa.raw - Sliceview" + grey},
        {.action = "open_images", .files = {d + "/walk.pexa|" + d + "/slice.tif"}, .documents = 4},
        {.action = "open_stack", .files = {stack}, .documents = 5, .entry = "stack_00 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-stack.raw"}, .documents = 5, .entry = "back-stack.raw - Sliceview" + grey},
        {.action = "open_raw", .files = {d + "/walk.raw"},
         .answers = {"check:E1", "text:widthFld=64", "check:E3", "text:heightFld=48", "check:E2", "text:depthFld=16",
                     "Open"},
         .documents = 6, .entry = "walk.raw 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-raw.raw"}, .documents = 6, .entry = "back-raw.raw - Sliceview" + grey},
        {.action = "open_avs", .files = {d + "/walk.fld"}, .documents = 7, .entry = "walk.rec 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-avs.raw"}, .documents = 7, .entry = "back-avs.raw - Sliceview" + grey},
        {.action = "open_gvk", .files = {d + "/walk.gvk"}, .documents = 8, .entry = "walk.gvk 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-gvk.raw"}, .documents = 8, .entry = "back-gvk.raw - Sliceview" + grey},
        {.action = "open_rek", .files = {d + "/walk.rek"}, .documents = 9, .entry = "walk.rek 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-rek.raw"}, .documents = 9, .entry = "back-rek.raw - Sliceview" + grey},
        {.action = "open_svif", .files = {d + "/walk.svif"}, .documents = 10, .entry = "walk.svif 2 - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-svif.raw"}, .documents = 10, .entry = "back-svif.raw - Sliceview" + grey},
        {.action = "open_session", .files = {d + "/walk-session.xml"}, .documents = 11,
         .entry = "walk.svif( \\d+)? - Sliceview" + grey},
        {.action = "save_raw", .files = {d + "/back-session.raw"}, .documents = 11, .entry = "back-session.raw - Sliceview" + grey},
        {.action = "open_image_2d", .files = {d + "/slice.tif"}, .documents = 12,
         .entry = "slice.tif 2 - Sliceview \\| 64x48 int 8bpp G"},
        // Files that are not what the entry reads: an error box, and nothing lost.
        {.action = "open_image", .files = {d + "/broken.pexa"}, .documents = 12,
         .dialog = "Plugin Error | An error occurred while running the plugin.\\nThe error message was:\\n\"ImageLoad - "
                   "Could not load image '" + d + "/broken.pexa'"},
        // An EXR signature and version, nothing more, under another name.
        {.action = "open_image", .files = {d + "/header-only.png"}, .documents = 12,
         .dialog = "Plugin Error | An error occurred while running the plugin.\\nThe error message was:\\n\"ImageLoad - "
                   "Could not load image '" + d + "/header-only.png'\\nWhy: TELV::CImageIo2::Load: Could not load image: '" +
                   d + "/header-only.png'. Possible data corruption. (the file ends inside the EXR header)\".\\n"},
        // A page libtiff cannot decode: refused with libtiff's own words, never loaded blank.
        {.action = "open_image", .files = {d + "/jp2k-page2.tif"}, .documents = 12,
         .dialog = "Plugin Error | An error occurred while running the plugin.\\nThe error message was:\\n\"ImageLoad - "
                   "Could not load image '" + d + "/jp2k-page2.tif'\\nWhy: TELV::CImageIo2::Load: Could not load image: '" +
                   d + "/jp2k-page2.tif'. Possible data corruption. (the image library on page 2: Compression scheme "
                   "34712 strip decoding is not implemented)\".\\n"},
        {.action = "open_mrc", .files = {d + "/walk.pexa"}, .documents = 12,
         .dialog = "Plugin Error | An error occurred while running the plugin.\\nThe error message was:\\n\"Can't open "
                   "file, MRC file is not an image.\""},
        {.action = "open_vgi", .files = {d + "/walk.pexa"}, .documents = 12,
         .dialog = "Plugin Error | An error occurred while running the plugin.\\nThe error message was:\\n\"Error while "
                   "reading VGI file '" + d + "/walk.pexa'"},
        {.action = "open_skyscan", .files = {d + "/stack_00.tif"}, .documents = 12,
         .dialog = "Error During Configuration | An error occurred during plugin configuration.\\nThe error message "
                   "was:\\n\"Error while opening '" + d + "/stack_00.tif' -- not a valid Skyscan log file?\""},
        {.action = "open_image", .files = {d + "/missing.pexa"}, .answers = {"Cancel"}, .documents = 12,
         .dialog = "Unable to read file | Cannot read file. Please check permissions:\\n" + d + "/missing.pexa"},
        // A cancelled question does nothing.
        {.action = "save_image", .documents = 12},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        {.action = "tool_complement", .documents = 0, .enabled = false},

        // Grey-value tools, each on the result of the one before.
        {.action = "make_image", .documents = 1, .entry = "test 2 - Sliceview\\*" + grey},
        {.action = "tool_complement", .documents = 2, .entry = "test 3 - Sliceview\\*" + grey},
        {.action = "tool_mean", .documents = 3, .entry = "test 4 - Sliceview\\*" + grey},
        {.action = "tool_gauss", .documents = 4, .entry = "test 5 - Sliceview\\*" + grey},
        {.action = "tool_median", .documents = 5, .entry = "test 6 - Sliceview\\*" + grey},
        {.action = "tool_erosion", .answers = {"Ok"}, .documents = 6, .entry = "test 7 - Sliceview\\*" + grey},
        {.action = "tool_dilation", .answers = {"Ok"}, .documents = 7, .entry = "test 8 - Sliceview\\*" + grey},
        {.action = "tool_opening", .answers = {"Ok"}, .documents = 8, .entry = "test 9 - Sliceview\\*" + grey},
        {.action = "tool_closure", .answers = {"Ok"}, .documents = 9, .entry = "test 10 - Sliceview\\*" + grey},
        {.action = "tool_toggle", .answers = {"Ok"}, .documents = 10, .entry = "test 11 - Sliceview\\*" + grey},
        {.action = "tool_spread", .documents = 11, .entry = "test 12 - Sliceview\\*" + grey},
        {.action = "tool_equalize", .documents = 12, .entry = "test 13 - Sliceview\\*" + grey},
        {.action = "tool_quasi_flat_zones", .documents = 13, .entry = "test 14 - Sliceview\\* \\| 64x48x16 int 16bpp G"},
        {.action = "tool_watershed", .answers = {"shot:watershed", "Ok"}, .documents = 14, .entry = "test 15 - Sliceview\\*" + grey},
        {.action = "tool_zarn_watershed", .answers = {"Ok"}, .documents = 15, .entry = ".* - Sliceview\\* \\| 64x48x16 int (8|16)bpp G"},
        {.action = "tool_zarn_watershed_preflood", .answers = {"shot:preflood", "Ok"}, .documents = 16, .entry = ".* - Sliceview\\* \\| 64x48x16 int (8|16)bpp G"},
        // The marker question offers the open images; OK takes the first (the grey test image).
        {.action = "tool_zarn_watershed_marker", .answers = {"OK"}, .documents = 17,
         .entry = ".* - Sliceview\\* \\| 64x48x16 int (8|16|32)bpp G"},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Geometry tools, chained.
        {.action = "make_image", .documents = 1},
        {.action = "tool_pad", .documents = 2, .entry = ".* \\| 66x50x16 int 8bpp G"},
        {.action = "tool_rotate_z_ccw", .documents = 3, .entry = ".* \\| 50x66x16 int 8bpp G"},
        {.action = "tool_rotate_z_cw", .documents = 4, .entry = ".* \\| 66x50x16 int 8bpp G"},
        {.action = "tool_exchange_xy", .documents = 5, .entry = ".* \\| 50x66x16 int 8bpp G"},
        {.action = "tool_rotate_x_ccw", .documents = 6, .entry = ".* \\| 50x16x66 int 8bpp G"},
        {.action = "tool_shrink2", .documents = 7, .entry = ".* \\| 25x8x33 int 8bpp G"},
        {.action = "tool_crop_corner", .documents = 8, .entry = ".* \\| 8x8x8 int 8bpp G"},
        {.action = "tool_laplace", .documents = 9, .entry = ".* \\| 8x8x8 int 8bpp G"},
        {.action = "tool_cast_float", .documents = 10, .entry = ".* \\| 8x8x8 float 32bpp G"},
        {.action = "tool_mark_label", .documents = 10},
        // No complex image: the complex tools stay disabled.
        {.action = "tool_complex_complement", .documents = 10, .enabled = false},
        {.action = "tool_conjugate", .documents = 10, .enabled = false},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},

        // Tools for two-valued images, each on the thresholded test image.
        {.action = "make_image", .documents = 1},
        {.action = "tool_threshold", .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_edt", .answers = {"shot:edt", "Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_chamfer_distance", .documents = 3, .entry = ".* \\| 64x48x16 int 16bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        // Sphere sizes of the foreground as a new float image, then exported.
        {.action = "tool_granulometry_export", .documents = 2, .enabled = false},
        {.action = "tool_granulometry", .answers = {"shot:granulometry", "Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "tool_granulometry_export", .files = {d + "/walk_granulometry.csv"}, .documents = 3},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_ultimate_eroded_set", .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_label_components", .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "tool_zarn_convexify", .documents = 4, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        {.action = "tool_extract_label", .documents = 4, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        {.action = "tool_restack", .documents = 4, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        {.action = "tool_convex_hull", .documents = 4, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_autocrop", .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        // The topology tools of the Zarn library, each on the two-valued image.
        {.action = "tool_zarn_skeleton", .answers = {"shot:zarn_skeleton", "Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_euclidean_skeleton", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_medial_axis", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_bisector", .answers = {"shot:bisector", "Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_simple_points", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_local_euler", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_ball_erosion", .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_zarn_ball_opening", .documents = 3, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "surface_view", .documents = 2, .entry = ".* - Surfacerendering\\* \\| 64x48x16 \\d+ trgls"},
        {.action = "close_view", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp M"},
        {.action = "view_attributes", .documents = 2, .entry = ".* - Attributeview \\| 64x48x16 int 8bpp M"},
        {.action = "close_view", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp M"},
        // The measuring tools on the thresholded image: features and profiles
        // show in the attribute view; the feature image, the separated
        // particles and the reconstructed cells are new documents.
        {.action = "tool_field_features", .documents = 2, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int 8bpp M"},
        {.action = "close_view", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_subfield_features", .answers = {"shot:subfield", "Ok"}, .documents = 2, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int 8bpp M"},
        {.action = "close_view", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_map_subfield_feature", .answers = {"shot:map_feature", "Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_area_fraction_profile", .answers = {"shot:area_fraction_profile", "Ok"}, .documents = 2, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int 8bpp M"},
        {.action = "close_view", .documents = 2, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_particle_separation", .documents = 3, .entry = ".* \\| 64x48x16 int .*"},
        {.action = "tool_object_features", .answers = {"shot:object_features", "Ok"}, .documents = 3, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int .*"},
        {.action = "close_view", .documents = 3, .entry = ".* - Sliceview\\* \\| 64x48x16 int .*"},
        {.action = "tool_object_size", .documents = 4, .entry = ".* \\| 64x48x16 int .*"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        // The object-size dialog answers the tool through its declarations.
        {.action = "tool_object_size_asked", .answers = {"shot:object_size", "Ok"}, .documents = 4, .entry = ".* \\| 64x48x16 int .*"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_cell_reconstruction", .documents = 3, .entry = ".* \\| 64x48x16 int .*"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        // On the grey test image: the CSV saver (its options, then the file),
        // the header editor; no feature table to save.
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "save_image_csv", .files = {d + "/walk.csv"}, .answers = {"Ok"}, .documents = 1},
        {.action = "save_object_features", .documents = 1, .enabled = false},
        {.action = "tool_edit_header", .answers = {"OK"}, .documents = 1, .entry = ".* \\| 64x48x16 int 8bpp G"},
        // Fibre directions: the dialog (a picture of it filled in), the result in
        // the attribute view, its CSV; the fibre results are no feature map.
        {.action = "tool_fiber_directions", .answers = {"text:radius_edit=2", "shot:fiber-dialog", "Ok"},
         .documents = 1, .entry = ".* - Attributeview \\| 64x48x16 int 8bpp G"},
        {.action = "tool_fiber_export", .files = {d + "/walk_fiberdirections.csv"}, .documents = 1},
        {.action = "tool_feature_image", .documents = 1, .enabled = false},
        {.action = "close_view", .documents = 1, .entry = ".* - Sliceview\\* \\| 64x48x16 int 8bpp G"},
        {.action = "tool_grayvalue_profile", .answers = {"shot:profile", "Ok"}, .documents = 1, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int 8bpp G"},
        {.action = "close_view", .documents = 1, .entry = ".* - Sliceview.* \\| 64x48x16 int 8bpp G"},
        {.action = "tool_grayvalue_sdev_profile", .answers = {"Ok"}, .documents = 1, .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int 8bpp G"},
        {.action = "close_view", .documents = 1, .entry = ".* - Sliceview.* \\| 64x48x16 int 8bpp G"},
        {.action = "tool_constant", .documents = 2, .entry = "constantImage - Sliceview\\* \\| 256x256 int 8bpp G"},
        // Tools of two images: the question offers the other open images; OK
        // takes the first (the grey test image).
        {.action = "make_image", .documents = 3},
        {.action = "tool_toggle_two", .answers = {"OK"}, .documents = 4, .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "tool_add_image", .answers = {"OK"}, .documents = 5, .entry = ".* \\| 64x48x16 .*"},
        {.action = "tool_append", .answers = {"OK"}, .documents = 6, .entry = ".* \\| 64x48x32 .*"},
        {.action = "tool_smooth_threshold", .documents = 7, .entry = ".* \\| 64x48x32 int 8bpp .*"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 6},
        {.action = "tool_hysteresis", .documents = 7, .entry = ".* \\| 64x48x32 .*"},
        {.action = "tool_fill_holes", .documents = 8, .entry = ".* \\| 64x48x32 .*"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 7},
        {.action = "close_document", .answers = {"Yes"}, .documents = 6},
        // One TIFF per slice; attributes read back; an ESRF volume.
        {.action = "save_stack", .files = {d + "/slices.tif"}, .documents = 6},
        {.action = "import_attributes", .files = {d + "/walk-attributes.xml"}, .documents = 6},
        {.action = "open_esrf", .files = {d + "/scan.vol.info"}, .documents = 7,
         .entry = "scan.vol.info( \\d+)? - Sliceview \\| 7x5x3 float 32bpp G"},
        // Quit, answered No, keeps everything.
        {.action = "quit", .answers = {"No"}, .documents = 7},
        {.action = "system_info", .documents = 7},
        // The last entry saves the session and ends the program.
        {.action = "save_session_and_quit", .files = {d + "/final-session.xml"}},
    };
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk");
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    // The program ended through the last entry, before the walk was done.
    EXPECT_EQ(m_trace.find("DONE"), std::string::npos) << m_trace;
    EXPECT_TRUE(fs::exists(m_dir / "final-session.xml"));

    // The main window fills the screen ("<width>x<height>x<depth>").
    const std::string screen = TELV_E2E_SCREEN;
    EXPECT_NE(m_trace.find("MAIN 1 " + screen.substr(0, screen.rfind('x')) + "\n"), std::string::npos) << m_trace;

    ExpectSteps(steps);
    // The system information opens in a window of its own.
    EXPECT_NE(m_trace.find("WINDOW " + std::to_string(steps.size() - 1) + " System Information"), std::string::npos)
        << m_trace;
    // A new volume opens at its first slice at 100 %.
    EXPECT_EQ(m_seen[7].slices.rfind("slice=0/15 zoom=100 ", 0), 0u) << m_seen[7].slices;

    // The saved files hold the test image: the raw data voxel by voxel, the
    // AVS field as its header and data pair.
    for (const char* name : {"walk.pexa", "walk.rec", "walk.fld", "walk.gvk", "walk.rek", "walk.svif",
                             "walk-attributes.xml", "walk-session.xml", "walk.csv", "walk_fiberdirections.csv",
                             "walk_granulometry.csv"})
        EXPECT_TRUE(fs::exists(m_dir / name) && fs::file_size(m_dir / name) > 0) << name;
    // The stack saver wrote one TIFF per slice of the appended volume.
    std::size_t slices = 0;
    for (const auto& entry : fs::directory_iterator(m_dir))
        slices += entry.path().filename().string().rfind("slices", 0) == 0 && entry.path().extension() == ".tif";
    EXPECT_EQ(slices, 32u);
    for (const char* name : {"walk.pexa"})
        EXPECT_TRUE(fs::exists(m_dir / name) && fs::file_size(m_dir / name) > 0) << name;
    // Each loaded document, saved again as raw data, holds the test image
    // voxel by voxel.
    Python("import numpy as np, sys\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "vol = ((x * 4 + y + z * 8) & 255).astype(np.uint8).ravel()\n"
           "bad = []\n"
           "for name in ['walk', 'back-pexa', 'back-stack', 'back-raw', 'back-avs', 'back-gvk', 'back-rek',\n"
           "             'back-svif', 'back-session']:\n"
           "    raw = np.fromfile('" + d + "/' + name + '.raw', dtype=np.uint8)\n"
           "    if raw.size != vol.size or (raw != vol).any(): bad.append(name)\n"
           "print('differ:', bad)\n"
           "sys.exit(1 if bad else 0)\n");
}

}  // namespace menuwalktest
