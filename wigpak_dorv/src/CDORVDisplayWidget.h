// The OpenGL widget of the surface view: the surface of a binary volume as
// two display lists, a fine one (at most 3,000,000 triangles) shown at rest
// and a coarse one (at most 20,000 triangles) shown while a mouse button is
// held; dragging with the left button turns the surface.
//
//   CDORVDisplayWidget widget(parent, "surface");
//   GLObjectList list;
//   GLObjectListForNeighborhood(Neighborhood::N14I, list);
//   widget.RenderImage(&image, list);   // the image must outlive the widget's use of it
//   widget.FineInfo().triangles();       // the surface's triangle count
//
// The lists belong to the widget's OpenGL context. A widget without a context
// yet (never shown), or one whose context Qt recreated (a new top-level
// window), compiles them when its context is initialised.
#pragma once

#include <QtCore/QPoint>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include <array>
#include <memory>

class GLDataInfo;
class GLObjectList;

namespace TELV {
class CImage;
}

namespace TELV::Dorv {

class CDORVDisplayWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    static constexpr unsigned c_fineLimit = 3000000;
    static constexpr unsigned c_interactionLimit = 20000;

    CDORVDisplayWidget(QWidget* parent, const char* name);
    ~CDORVDisplayWidget() override;

    // Finds the fine and the interaction step and compiles both lists; a null
    // image throws "Can't render null image!".
    void RenderImage(const CImage* image, GLObjectList& list);
    // Deletes the lists; afterwards only the bounding box is drawn.
    void ClearLists();
    // Deletes the lists and frames the image's extent: the box of an image
    // that has no surface to show.
    void ShowExtentOnly(const CImage& image);

    // The state, for the view and for tests.
    const GLDataInfo& FineInfo() const { return *m_pFineInfo; }
    unsigned FineStep() const { return m_fineStep; }
    int InteractionStep() const { return m_interactionStep; }
    int ShownList() const { return m_shownList; }
    std::array<int, 3> ImageSize() const { return {m_size[0], m_size[1], m_size[2]}; }
    const std::array<float, 16>& Rotation() const { return m_rotation; }
    float Diagonal() const { return m_diagonal; }
    float CameraDistance() const { return m_cameraDistance; }
    // Whether lists are held for drawing (compiled, or waiting for the context).
    bool HasSurface() const { return m_pImage != nullptr; }

    // The step of a limited search: the least step whose triangle count is at
    // most limit, or the largest step the image allows when none is; 0 when
    // the image cannot be scanned at all. info holds that step's statistics.
    static unsigned FindStep(const CImage& image, const GLObjectList& list, std::uint64_t limit, GLDataInfo& info);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CompileLists();
    void UpdateCamera();
    void ApplyProjection(int w, int h);

    int m_size[3] = {0, 0, 0};
    float m_diagonal = 0;
    float m_cameraDistance = 0;
    std::array<float, 16> m_rotation;
    std::unique_ptr<GLDataInfo> m_pFineInfo;
    int m_shownList = 1;
    int m_interactionStep = 0;
    QPoint m_last{0, 0};

    // What the lists are built from, kept for a context that comes later.
    const CImage* m_pImage = nullptr;
    std::unique_ptr<GLObjectList> m_pList;
    unsigned m_fineStep = 0;
    bool m_bCompiled = false;
    bool m_bProjectionStale = false;
    bool m_bInitialised = false;
};

}  // namespace TELV::Dorv
