// What the view plug-in tests share (Qt widgets; the suites link the image
// library): the document of an image, and the checks that every widget view
// and view factory passes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ViewRequests.h"

namespace telvtest {

// A document as the workbench keeps it: "content" owns the image, and
// "label" is set when one is given.
inline std::unique_ptr<TELV::CValueMap> ImageDocument(TELV::CImage* image, const char* label = nullptr) {
    auto doc = std::make_unique<TELV::CValueMap>();
    if (label) doc->SetEntry(TELV::CValue_Key("label"), new TELV::CValueString(label));
    doc->SetEntry(TELV::CValue_Key("content"), new TELV::CValueOwnedPointer<TELV::CImage>(image));
    return doc;
}
inline std::unique_ptr<TELV::CValueMap> ImageDocument(std::unique_ptr<TELV::CImage> image) {
    return ImageDocument(image.release());
}

// Runs the deferred deletes that closing a view posted.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A factory accepts no request without a document: a null document, no
// "document" entry, or a "document" pointer of another type.
inline void ExpectRefusesRequestsWithoutADocument(TELV::CPluginBase& factory) {
    EXPECT_FALSE(factory.TestParameters(Ask(nullptr)));
    EXPECT_FALSE(factory.TestParameters(TELV::CValueMap()));
    TELV::CValueMap wrongPointer;
    TELV::CImage img(TELV::IMAGE_GREY_8, TELV::CSize(2, 2));
    wrongPointer.SetEntry(TELV::CValue_Key("document"), new TELV::CValuePointer<TELV::CImage>(&img));
    EXPECT_FALSE(factory.TestParameters(wrongPointer));
}

// Init with a parent and a name, then the setup every widget view gives:
// "Version" "version 1.0.0", "PluginType" "QtWidget", the sub-type, and
// "WidgetPtr" and "widgets/main" both naming the view's widget, which has
// the parent and the name. The setup goes out for further checks; the
// widget is returned.
inline QWidget* ExpectWidgetSetup(TELV::CPluginBase& view, const char* subType, QWidget& parent, const char* name,
                                  TELV::CValueMap& setup) {
    TELV::CValueMap params;
    params.SetEntry(TELV::CValue_Key("parent"), new TELV::CValuePointer<QWidget>(&parent));
    params.SetEntry(TELV::CValue_Key("name"), new TELV::CValueString(name));
    view.Init(nullptr, params);
    view.GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "Version"), "version 1.0.0");
    EXPECT_EQ(Text(setup, "PluginType"), "QtWidget");
    EXPECT_EQ(Text(setup, "PluginSubType"), subType);
    QWidget* widget = TELV::UnwrapPointer<QWidget>(setup.Entry(TELV::CValue_Key("WidgetPtr"), true));
    EXPECT_EQ(TELV::UnwrapPointer<QWidget>(setup.Entry(TELV::CValue_Path("widgets/main"), true)), widget);
    if (widget) {
        EXPECT_EQ(widget->parent(), &parent);
        EXPECT_EQ(widget->objectName(), name);
    }
    return widget;
}

// DeleteData closes the widget (it is gone once the deletes have run), and
// closing again, before and after that, does nothing.
inline void ExpectClosesOnce(TELV::CPluginBase& view, QWidget* widget) {
    QPointer<QWidget> watch(widget);
    view.DeleteData();
    view.DeleteData();
    FlushDeletes();
    EXPECT_TRUE(watch.isNull());
    view.DeleteData();
}

}  // namespace telvtest
