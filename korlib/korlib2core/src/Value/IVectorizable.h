// Objects that turn into a value vector and can be rebuilt from one.
#pragma once

namespace TELV {

class CValue;
class CValueVector;

// Keys, exceptions, times, dates and other objects implement this interface
// so that they can travel inside value trees.
class IVectorizable {
public:
    virtual ~IVectorizable();

    // A new vector that describes the object; the caller owns it.
    virtual CValueVector* Vectorize() const = 0;
    // Rebuilds the object from such a vector.
    virtual void Devectorize(const CValueVector* vector) = 0;

    // Passes value->Vector() (which throws CExBadType for anything but a
    // vector) to the virtual form.
    void Devectorize(const CValue* value);
};

}  // namespace TELV
