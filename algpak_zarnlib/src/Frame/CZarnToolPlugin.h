// The one frame of the tools of this library: every tool class derives from
// CZarnToolPlugin and states only what differs (its pixel types and
// dimensions, its parameters, its work). The frame is the image tool frame
// of the image library (korlib2image/Image/CImageToolPlugin.h) with the
// conventions of this library:
//
//   GetPluginSetup    "Version" = "version 1.0.0", and "PluginName" when the
//                     tool gives one.
//   TestParameters    follows "input/documents/focused" (a pointer value to a
//                     map that is not null), its "content" (a pointer value to
//                     an image that is not null) and asks AcceptsImage; any
//                     exception on the way answers false: it never throws.
//   UpdateParameters  remembers the document "focused" points to when that
//                     entry exists (else the previous one stays), then reads
//                     each declared parameter from "parameters/<key>" only when
//                     the entry is there with the declared kind.
//   GetData           the tool's Run. A failure is a TELV::CException with the
//                     tool's function text ("CGranulometryPlugin"); what the
//                     algorithm libraries throw passes on unchanged. No tool
//                     writes "error/message".
//   Answer            a new document {"label", "content": owning pointer to
//                     the image} under "output/documents/add/0" as a
//                     NON-owning pointer value (AddImageDocument): the
//                     receiver adopts the map.
//
// A tool, on the frame:
//
//   class CGranulometryPlugin : public CZarnToolPlugin {
//   public:
//       CGranulometryPlugin() : CZarnToolPlugin("CGranulometryPlugin") {}
//   private:
//       TELV::TToolParam<bool> m_onForeground{*this, "onForeground", true};
//       bool AcceptsImage(const TELV::CImage& image) override {
//           return image.Type() == TELV::IMAGE_BINARY_FG && HasDimension(image, 2, 3);
//       }
//       void Run(TELV::CValueMap& result) override;
//   };
//
// and one row in the catalogue (Frame/ZarnCatalogue.cpp).
#pragma once

#include <cstdint>

#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImageToolPlugin.h"

namespace zarn {

class CZarnToolPlugin : public TELV::CImageToolPlugin {
public:
    // function: the text naming the tool in its exceptions; pluginName: the
    // "PluginName" of the setup map (none when null).
    explicit CZarnToolPlugin(const char* function, const char* pluginName = nullptr);
    ~CZarnToolPlugin() override;

    // The entry at a '/'-separated path, looked up key by key: null when a
    // step is missing or is no map (a path lookup of the value model raises
    // its error for a missing step).
    static const TELV::CValue* FindEntry(const TELV::CValueMap& map, const char* path);

protected:
    // Whether the image has one of the dimension counts from `low` to `high`.
    static bool HasDimension(const TELV::IImage& image, std::uint64_t low, std::uint64_t high);
    // The focused document's "label" when it is a text value, else `fallback`.
    TELV::CString LabelOr(const char* fallback) const;
    // The image's spacing, (1, 1, 1) when it has none.
    static void SpacingOf(const TELV::IImage& image, double& x, double& y, double& z);
    // Refuses anisotropic pixels with the tool's function text: for a 3-D
    // image z must equal y, then y must equal x (exact comparison; NaN is
    // unequal). The messages, with the spacing written as printf's %lf:
    //   "Only isotropic pixels are supported, but spacing is (%lf,%lf,%lf)."
    //   "Only isotropic pixels are supported, but spacing is (%lf,%lf)."   (2-D)
    void CheckIsotropic(const TELV::IImage& image) const;
    // Asks the host to show the focused document's attributes:
    // "output/views/create" = [{"type": "ImageAttributesView", "document":
    // non-owning pointer to the focused document}].
    void RequestAttributesView(TELV::CValueMap& result) const;
    // The meta information "MINMAX" = [min, max] of a float result.
    static void SetMinMax(TELV::IImage& image, double min, double max);
};

}  // namespace zarn
