// Pictures and movies of the slices of a drawer: RenderQImageFromSlice,
// SlotSaveCurrentSlice and SlotSaveSliceMovie.
#include <GL/gl.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/VideoIO/AviTypes.h"
#include "korlib2image/VideoIO/CVideoEncoderAviKor.h"
#include "sectionkit/CDlgSliceMovie.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"

namespace SectionKit {

namespace {

const char* const c_renderFunction = "CVodovOzeridWidget::RenderQImageFromSlice";

// Spacings of the iterator's image in metres (1, 1, 1 without any). A
// spacing that is not finite counts as missing: the scale and exponent loops
// would never end on it.
void IteratorSpacings(const CSliceIterator& it, double& x, double& y, double& z) {
    // The outputs are set before anything can fail, so each early return leaves 1, 1, 1. The real
    // spacings go out together or not at all: one infinite value among the three leaves all of
    // them at 1. Zero passes through, and the callers test for it.
    x = y = z = 1.0;
    const TELV::CImage* image = it.GetImagePtr();
    if (image == nullptr) return;
    double a = 1, b = 1, c = 1;
    if (!TELV::CZarnHeaderTools::GetSpacing(*image, a, b, c)) return;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return;
    x = a, y = b, z = c;
}

// The vertical (rows) and horizontal (columns) spacing of the iterator's
// slices.
void SliceSpacings(const CSliceIterator& it, double& sv, double& sh) {
    double x, y, z;
    IteratorSpacings(it, x, y, z);
    // The first letter of the plane names the vertical axis, the second the horizontal one. For a
    // plane of X and Z, sv gets the x spacing and sh the z spacing; for Y and Z it is y and z.
    sv = it.Plane()[0] == 'X' ? x : y;
    sh = it.Plane()[1] == 'Y' ? y : z;
}

int Pow10Floor(double v) {
    return static_cast<int>(std::floor(std::log10(v)));
}

// The millimetre scale drawn into a saved slice.
void PaintSaveScale(QPainter& p, int W, int H, double sv, double sh) {
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(0, 0, 0, H);
    p.drawLine(0, H, W, H);
    p.drawText(10, H - 20, "0 mm");
    // Side lengths in millimetres, as the spacings are metres per pixel: 256 rows of 0.001 m make
    // 256 mm. PV and PH are the powers of ten at or below them, here 100.
    const float LV = static_cast<float>(H * sv * 1000.0);
    const float LH = static_cast<float>(W * sh * 1000.0);
    const float PV = std::pow(10.0f, std::floor(std::log10(LV)));
    const float PH = std::pow(10.0f, std::floor(std::log10(LH)));
    if (H < 200 || W < 200) {
        QFont f = p.font();
        f.setPointSize(std::max(1, f.pointSize() - 2));
        p.setFont(f);
    }
    // Tick-count targets of at least one, so that a slice narrower than 20
    // pixels does not give a step of 0 / 0.
    const int TV = std::max(1, H > 199 ? H / 50 : H / 20);
    const int TH = std::max(1, W < 200 ? W / 20 : W / 50);
    const float QV = std::pow(10.0f, static_cast<float>(Pow10Floor(TV)));
    const float QH = std::pow(10.0f, static_cast<float>(Pow10Floor(TH)));
    // The step is the length cut to its leading digit, divided by the tick count cut likewise.
    // With H = 256 and LV = 256 mm, TV is 5 and the step is 200 / 5 = 40 mm, which gives ticks at
    // 40, 80 and so on up to 240.
    const float DV = static_cast<float>(static_cast<int>(LV / PV)) * PV /
                     (static_cast<float>(static_cast<int>(TV / QV)) * QV);
    const float DH = static_cast<float>(static_cast<int>(LH / PH)) * PH /
                     (static_cast<float>(static_cast<int>(TH / QH)) * QH);
    // A step of zero would keep m from ever reaching LV, and a step that is not finite marks no
    // usable position. The axis then stays without ticks.
    if (std::isfinite(DV) && DV > 0) {
        bool longTick = false;
        for (float m = DV; m < LV; m += DV) {
            const int pos = static_cast<int>(H / LV * m);
            if (pos >= H) continue;
            const int y = H - pos;
            if (!longTick) {
                p.drawLine(0, y, 10, y);
            } else {
                p.drawLine(0, y, 15, y);
                p.drawText(20, y + 5, QStringLiteral("%1").arg(QString::number(m, 'f', 1)));
            }
            longTick = !longTick;
        }
    }
    if (std::isfinite(DH) && DH > 0) {
        bool lastLong = true;  // so that the first drawn tick is short
        for (float m = DH; m < LH; m += DH) {
            const int x = static_cast<int>(W / LH * m);
            if (x >= W) continue;
            // Ticks within the first 40 columns stay short and bare, since "0 mm" is written
            // there. Beyond them short and long ones alternate, and the long ones carry the
            // number.
            if (lastLong || x <= 40) {
                p.drawLine(x, H, x, H - 10);
                lastLong = false;
            } else {
                p.drawLine(x, H, x, H - 15);
                p.save();
                // After the turn by -90 degrees the point (a, b) lands at (b, -a), so the text
                // starts at (x + 4, H - 20) and runs upwards beside its tick. Save and restore
                // keep the turn away from the ticks that follow.
                p.rotate(-90);
                p.drawText(20 - H, x + 4, QStringLiteral("%1").arg(QString::number(m, 'f', 2)));
                p.restore();
                lastLong = true;
            }
        }
    }
}

QString AxisNumber(double v) {
    if (v >= 1.0) return QString::number(static_cast<qlonglong>(v));
    return QString::number(v, 'f', 1);
}

// Qt stacks override cursors, so each one set needs exactly one restore. Tying the pair to the
// life of an object gives that on early returns and exceptions too.
struct StWaitCursor {
    StWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~StWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The header of the frames of a movie: 32-bit RGB, w x h pixels.
TELV::StBitmapInfo MovieFrameInfo(int w, int h) {
    TELV::StBitmapInfo info{};
    info.bmiHeader.biSize = 44;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = TELV::gBI_RGB;
    // Four bytes per pixel without row padding, which is how a QImage of Format_RGB32 lies in
    // memory. MovieFrame must build frames of just this width and height, because AddFrame is
    // given nothing but a pointer to their bits.
    info.bmiHeader.biSizeImage =
        static_cast<std::uint32_t>(info.bmiHeader.biWidth) * static_cast<std::uint32_t>(info.bmiHeader.biHeight) * 4;
    return info;
}

// The spacings scaled by powers of ten into [1, 10) where both allow; e
// counts the powers (the unit is 1e<e> m).
void UnitExponent(double& sv, double& sh, int& e) {
    // Zero stays zero however often it is multiplied, so two zero spacings would never leave the
    // first loop. Other values are scaled together, which keeps their ratio, until the larger one
    // reaches 1 or the smaller one falls below 10: 0.0002 and 0.005 become 0.2 and 5 with e = -3.
    if (sv == 0 || sh == 0) return;
    if (sv < 1 || sh < 1) {
        while (sv < 1 && sh < 1) sv *= 10, sh *= 10, --e;
    } else if (sv >= 10 || sh > 10) {
        while (sv >= 10 && sh >= 10) sv /= 10, sh /= 10, ++e;
    }
}

// How the frames of a movie are laid out: the slice (W x H) at (L, T), the
// digits of the slice numbers (K), the unit's power of ten (e), the scaled
// spacings, and whether axes and a grid are drawn.
struct StMovieFrame {
    int W = 0, H = 0, L = 0, T = 0;
    int K = 1;
    int e = 0;
    double sv = 1, sh = 1;
    bool axes = false, grid = false;
};

// The axes with their ticks, numbers, slice number and unit, and the grid
// points, around and on the slice of frame i.
void DecorateMovieFrame(QPainter& p, const StMovieFrame& f, unsigned int i) {
    const int W = f.W, H = f.H, L = f.L, T = f.T;
    if (f.axes) {
        // The text row starts at H + 30. With T = 25 the slice ends at H + 25, so the text stands
        // five pixels below it. The slice number is padded with zeros to K digits: 7 with K = 3
        // gives 007.
        const QRect area(QPoint(L, H + 30), QPoint(W + L - 1, 2 * H + 49));
        p.drawText(area, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Slice %1").arg(i, f.K, 10, QChar('0')));
        p.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Unit 1e%1 m").arg(f.e));
        p.drawLine(L - 1, T, L - 1, T + H);
        p.drawLine(L, T - 1, W + L, T - 1);
        for (int y = T + H; y >= T; y -= 10) p.drawLine(L - 5, y, L - 1, y);
        for (int x = L; x <= L + W; x += 10) p.drawLine(x, T - 5, x, T - 1);
        QFont font = p.font();
        font.setPointSize(std::max(1, font.pointSize() - 2));
        p.setFont(font);
        // The numbers are counted from the bottom edge, because RenderQImageFromSlice puts row 0
        // of the slice on the lowest line. The value is pixels times scaled spacing, in the unit
        // written below the slice: 40 pixels at sv = 2 read 80.
        for (int k = 0; T + H - k >= T; k += 40) {
            const int y = T + H - k;
            p.drawText(QRect(QPoint(0, y - 20), QPoint(L - 6, y + 19)), Qt::AlignRight | Qt::AlignVCenter,
                       AxisNumber(k * f.sv));
        }
        for (int k = 0; L + k <= L + W; k += 40) {
            const int x = L + k;
            p.drawText(QRect(QPoint(x - 20, 0), QPoint(x + 19, T - 6)), Qt::AlignHCenter | Qt::AlignBottom,
                       AxisNumber(k * f.sh));
        }
    }
    if (f.grid) {
        for (int a = 0; L + 40 * a <= L + W; ++a)
            for (int b = 0; T + 40 * b <= T + H; ++b) p.drawPoint(L + 40 * a, T + 40 * b);
    }
}

// The frame of slice i: the picture on black with room for the axes, drawn
// in red.
QImage MovieFrame(const QImage& picture, const StMovieFrame& layout, unsigned int margin, unsigned int i) {
    QImage frame(layout.W + static_cast<int>(margin), layout.H + static_cast<int>(margin), QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter p(&frame);
    p.setPen(Qt::red);
    p.drawImage(layout.L, layout.T, picture);
    if (layout.sv != 0 && layout.sh != 0) DecorateMovieFrame(p, layout, i);
    return frame;
}

// Whether the files of a sequence of count frames may be written: yes when
// none exists, else as the question answers.
bool MayWriteSequence(QWidget* parent, unsigned int count, const std::function<QString(unsigned int)>& sequenceName) {
    bool exists = false;
    // The search ends at the first file found, so one question covers the whole sequence. An empty
    // sequence finds none and passes without a question.
    for (unsigned int i = 0; i < count && !exists; ++i) exists = QFileInfo::exists(sequenceName(i));
    return !exists ||
           TELV::CDialogHook::Message(
               parent, QMessageBox::Question, "Files already exist",
               "Saving this sequence of files would overwrite existing files.\nDo you want to continue?",
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// One frame of a sequence into its file, in the format of the extension;
// throws the message when it cannot be saved.
void SaveSequenceFrame(const QImage& frame, const QString& file, const QString& extension) {
    CFileActionReport report("SliceDrawerWidget::SlotSaveSliceMovie()", file);
    if (!frame.save(file, extension.toUpper().toLocal8Bit().constData()))
        throw QStringLiteral("Saving of slice '%1' failed, movie slice stack generation canceled.").arg(file);
    report.SetSuccess();
}

// A movie that could not be made: the error on the error stream and in a box.
void ReportMovieFailure(QWidget* parent, const QString& kind, const QString& error) {
    const QString caption = "Error while creating " + kind;
    std::cerr << caption.toStdString() << " - " << error.toStdString() << std::endl;
    TELV::CDialogHook::Message(parent, QMessageBox::Warning, caption, error, QMessageBox::Ok, QMessageBox::Ok);
}

// The progress of rendering a movie of count frames, shown at once.
std::unique_ptr<QProgressDialog> MovieProgress(QWidget* parent, int count) {
    auto progress = std::make_unique<QProgressDialog>("", "Abort", 0, count, parent);
    progress->setObjectName("progress");
    progress->setWindowTitle("Rendering movie ...");
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->show();
    return progress;
}

}  // namespace

// Reads slice n, runs it through the active filter and turns it into an opaque picture made of the
// top eight bits of each component. Data type and pixel format are the widget's own, set by
// DrawSlice and SetFilterOperation, so the iterator passed must deliver pixels of the same layout.
// A format that does not fit throws before a slice is read.
QImage CSliceDrawerWidget::RenderQImageFromSlice(CSliceIterator* it, unsigned int n) {
    if (it == nullptr) throw TELV::CException(c_renderFunction, "no valid slice iterator", nullptr);
    if (m_nGlDataType != GL_UNSIGNED_BYTE && m_nGlDataType != GL_UNSIGNED_SHORT && m_nGlDataType != GL_UNSIGNED_INT)
        throw TELV::CException(c_renderFunction, "Can only save slices with 8,16 or 32 bpp!", nullptr);
    if (m_nGlPixelFormat != GL_RGB && m_nGlPixelFormat != GL_LUMINANCE)
        throw TELV::CException(c_renderFunction, "Can only save slices of RGB or LUMINANCE images!", nullptr);
    const TELV::CSize dims = it->SliceDims();
    const int W = static_cast<int>(dims.x);
    const int H = static_cast<int>(dims.y);
    // A slice the iterator already holds is copied instead of being read again. Either way buffer
    // is a vector of this call, so the filter, which works in place, leaves m_slice alone.
    std::vector<unsigned char> buffer = (n == it->GetPosition() && !(**it).empty()) ? **it : (*it)[n];
    if (m_bFilterActive && m_pFilter != nullptr) m_pFilter->ApplyFilter(buffer, it->GetBytesPerPixel());

    QImage picture(W, H, QImage::Format_ARGB32);
    const unsigned bytes = m_nGlDataType == GL_UNSIGNED_BYTE ? 1u : m_nGlDataType == GL_UNSIGNED_SHORT ? 2u : 4u;
    const unsigned comps = m_nGlPixelFormat == GL_RGB ? 3u : 1u;
    const std::size_t pixelBytes = static_cast<std::size_t>(bytes) * comps;
    // The most significant byte of a component.
    auto top = [&](std::size_t at) -> int {
        if (at + bytes > buffer.size()) return 0;
        if (bytes == 1) return buffer[at];
        if (bytes == 2) {
            std::uint16_t v;
            // Copied because the position need not be aligned for a wider type. The value is in
            // the machine's byte order, and dividing by 256 keeps the high byte: 4660 gives 18.
            std::memcpy(&v, &buffer[at], 2);
            return v / 256;
        }
        std::uint32_t v;
        std::memcpy(&v, &buffer[at], 4);
        return static_cast<int>(v >> 24);
    };
    for (int j = 0; j < H; ++j) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(H - 1 - j));
        for (int i = 0; i < W; ++i) {
            const std::size_t at = (static_cast<std::size_t>(j) * W + i) * pixelBytes;
            if (comps == 3) {
                row[i] = qRgba(top(at), top(at + bytes), top(at + 2 * bytes), 255);
            } else {
                const int g = top(at);
                row[i] = qRgba(g, g, g, 255);
            }
        }
    }
    return picture;
}

void CSliceDrawerWidget::SlotSaveCurrentSlice() {
    if (m_pIterator == nullptr) return;
    const TELV::CSize dims = m_pIterator->SliceDims();
    const int W = static_cast<int>(dims.x);
    const int H = static_cast<int>(dims.y);
    TELV::CFileDialog dlg("image.png", "Images (*.png *.bmp *.xpm)", TELV::CFileDialog::SAVE_OVERWRITE, this);
    if (!dlg.WasFileSelected()) return;
    QImage picture;
    try {
        picture = RenderQImageFromSlice(m_pIterator, m_nSlice).convertToFormat(QImage::Format_RGB32);
    } catch (const TELV::CException& e) {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...", QString::fromUtf8(e.what()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    double sv = 0, sh = 0;
    SliceSpacings(*m_pIterator, sv, sh);
    if (sv != 0 && sh != 0) {
        if (TELV::CDialogHook::Message(this, QMessageBox::Question, "Question...",
                                       "Should I draw a scale into the image?", QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::Yes) == QMessageBox::Yes) {
            // The painter lives in this block alone, so it has let go of the picture before
            // picture.save reads it.
            QPainter p(&picture);
            PaintSaveScale(p, W, H, sv, sh);
        }
    } else {
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Warning...",
                                   "No spacings available in image,\nsaving without scale", QMessageBox::Ok,
                                   QMessageBox::Ok);
    }
    const std::string format = dlg.FileExtension(true);
    const QString path = QString::fromStdString(dlg.FilePath());
    StWaitCursor wait;
    CFileActionReport report("SliceDrawerWidget::SlotSaveCurrentSlice()", path);
    const bool ok = picture.save(path, format.c_str(), 100);
    if (!ok)
        TELV::CDialogHook::Message(this, QMessageBox::Warning, "Error...", "Error while saving view of current slice.",
                                   QMessageBox::Ok, QMessageBox::Ok);
    report.SetSuccess(ok);
}

// Writes the slices of the iterator as one video or as numbered pictures, according to the file
// name. Each slice is rendered, decorated and handed on in turn, with events processed in between
// so that Abort works. Failures are thrown and gathered by the handlers at the end.
void CSliceDrawerWidget::SlotSaveSliceMovie() {
    if (m_pIterator == nullptr) return;
    CDlgSliceMovie_impl dlg(this, nullptr, true);
    if (TELV::CDialogHook::Exec(dlg) != QDialog::Accepted) return;

    const QString name = dlg.m_pFileNameLineEdit->text();
    const bool video = name.contains(".avi");
    const QString kind = video ? "avi file." : "movie slice stack.";
    CSliceIterator& it = *m_pIterator;
    const unsigned int remembered = m_nSlice;
    // Declared outside the try block so that the code after the handlers can close the progress
    // dialog, the report and the wait cursor before the message box opens.
    std::unique_ptr<TELV::CVideoEncoderAviKor> avi;
    std::unique_ptr<CFileActionReport> overall;
    std::unique_ptr<QProgressDialog> progress;
    std::unique_ptr<StWaitCursor> wait;
    QString error;
    try {
        const int dot = name.lastIndexOf('.');
        if (dot <= 0)
            throw TELV::CException("CVodovOzeridWidget::SlotSaveSliceMovie",
                                   "Invalid filename: Could not determine extension!", nullptr);
        const QString extension = name.mid(dot + 1);
        const QString base = name.left(dot);
        const unsigned int count = it.Size();
        // Enough digits to write count itself: 250 slices give 2 + 1 = 3, so slice 7 of mov.png
        // becomes mov007.png and the files sort in slice order.
        const int digits = count > 0 ? static_cast<int>(std::log10(static_cast<double>(count))) + 1 : 1;
        auto sequenceName = [&](unsigned int i) {
            return QString::asprintf("%s%.*d.%s", base.toLocal8Bit().constData(), digits, static_cast<int>(i),
                                     extension.toLocal8Bit().constData());
        };
        if (!video && !MayWriteSequence(this, count, sequenceName)) return;
        wait = std::make_unique<StWaitCursor>();
        const bool axes = dlg.m_pDrawAxisCheckBox->isChecked();
        const bool grid = dlg.m_pDrawGridCheckBox->isChecked();
        // The 50 pixels hold 40 to the left and 25 above the slice, the offsets L and T set below,
        // and leave 10 to the right and 25 beneath.
        const unsigned int margin = axes ? 50u : 0u;
        m_nMovieMargin = margin;
        const TELV::CSize dims = it.SliceDims();
        const int W = static_cast<int>(dims.x);
        const int H = static_cast<int>(dims.y);
        TELV::StBitmapInfo info = MovieFrameInfo(W + static_cast<int>(margin), H + static_cast<int>(margin));
        if (video) {
            avi = std::make_unique<TELV::CVideoEncoderAviKor>();
            avi->StartEncoding(name.toLocal8Bit().constData(), &info,
                               static_cast<std::uint32_t>(dlg.m_pFrameDurationSpinBox->value()) * 1000u);
        }
        overall = std::make_unique<CFileActionReport>("SliceDrawerWidget::SlotSaveSliceMovie()",
                                                      video ? name : QString("<movie-slice-stack>"));
        progress = MovieProgress(this, static_cast<int>(count));

        // K becomes the smallest digit count whose power of ten is not below count. Slice numbers
        // start at 0, so 100 slices get K = 2, up to 99, while their file names use three digits.
        StMovieFrame layout;
        layout.W = W;
        layout.H = H;
        layout.L = axes ? 40 : 0;
        layout.T = axes ? 25 : 0;
        while (std::pow(10.0, layout.K) < count) ++layout.K;
        SliceSpacings(it, layout.sv, layout.sh);
        UnitExponent(layout.sv, layout.sh, layout.e);
        layout.axes = axes;
        layout.grid = grid;
        bool cancelled = false;
        for (unsigned int i = 0; i < count; ++i) {
            const QImage frame = MovieFrame(RenderQImageFromSlice(&it, i), layout, margin, i);
            if (video) {
                avi->AddFrame(frame.constBits());
            } else {
                SaveSequenceFrame(frame, sequenceName(i), extension);
            }
            progress->setValue(static_cast<int>(i));
            QApplication::processEvents();
            if (progress->wasCanceled()) {
                cancelled = true;
                break;
            }
        }
        progress->setValue(static_cast<int>(count));
        // Finishing comes first even after an abort, then the encoder is destroyed, and the
        // partial video is removed last, so the file is not deleted while its encoder exists.
        // Pictures already written for a sequence stay.
        if (video) avi->FinishEncoding();
        if (cancelled) {
            if (video) {
                avi.reset();
                QFile::remove(name);
            }
            std::cout << " movie generation canceled\n";
        } else {
            overall->SetSuccess();
        }
        // Rendering the other slices has moved the iterator, so the slice on display is read
        // again; HandleMove takes its voxel values from the iterator's current slice.
        SlotDrawSlice(remembered);
        update();
        progress.reset();
        overall.reset();
        return;
    } catch (const QString& text) {
        error = text;
    } catch (const TELV::CException& ex) {
        error = QString::fromUtf8(ex.what());
    } catch (const std::exception& ex) {
        error = QString::fromUtf8(ex.what());
    }
    progress.reset();
    overall.reset();
    wait.reset();
    ReportMovieFailure(this, kind, error);
}

}  // namespace SectionKit
