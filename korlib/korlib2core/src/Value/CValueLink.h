// Links: values that stand for another value of the tree.
#pragma once

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

// A link forwards every value operation (typed accessors, SetString, Copy,
// Move, Equal, Type, GenericType, ElementType) to its target; an invalid link
// (no target) throws CExNoData "ValueLink is invalid!" instead. The meta map
// is the link's own.
class CValueLink : public CValue {
public:
    ~CValueLink() override;

    bool& Bool() override;
    bool Bool() const override;
    std::int32_t Long() const override;
    std::int32_t& Long() override;
    double Double() const override;
    double& Double() override;
    const CString& String() const override;
    CString& String() override;
    const CValueMap* Map() const override;
    CValueMap* Map() override;
    const CValueVector* Vector() const override;
    CValueVector* Vector() override;
    const CValuePointerBase* Pointer() const override;
    CValuePointerBase* Pointer() override;
    void SetString(const char* text, std::size_t length) override;

    // Copy/Move on the target; returns the link itself.
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    CValue& Move(CValue& source) override;
    bool Equal(const CValue& other) const override;
    const std::type_info& Type() const override;
    EnValType GenericType() const override;
    const std::type_info& ElementType() const override;
    bool IsLink() const override { return true; }
    // True when the link has a target.
    bool IsValid() const override;

    // The owner container of the target (null for an invalid link).
    const CValueContainerBase* Owner() const;
    // Both links of the same kind and with the same target object (two
    // invalid links of one kind are equal).
    bool EqualLink(const CValueLink& other) const;

    // The target, or null.
    const CValue* GetTarget() const { return Target(); }
    CValue* GetTarget() { return Target(); }

protected:
    explicit CValueLink(const std::type_info* type);
    CValueLink(const CValueLink& other);

    virtual bool IsHardLink() const = 0;
    virtual const CValue* Target() const = 0;
    virtual CValue* Target() = 0;

private:
    const CValue* AssertTarget() const;
    CValue* AssertTarget();
};

// A link that holds its target by address. Every hard link with a target is
// listed in a process-wide register under that target; when the target is
// destroyed, its links lose their target (they are not deleted). Linking is
// refused when it would close a cycle of links.
class CValueHardLink : public CValueLink {
public:
    // LinkTo(target); a null target gives an invalid link.
    explicit CValueHardLink(CValue* target = nullptr);
    // Links to the same target.
    CValueHardLink(const CValueHardLink& other);
    // The value assignment (a Copy onto the current target), then LinkTo the
    // other link's target.
    CValueHardLink& operator=(const CValueHardLink& other);
    ~CValueHardLink() override;

    // Changes the target: CExBadParam "Cycle detected! A Link can not link to
    // itself!" when the new target leads back to this link (the link keeps
    // its previous target).
    void LinkTo(CValue* target);

    // A new hard link to the same target, with a copy of this link's meta map.
    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;

protected:
    // Sets the target and registers the link under it (it does not leave the
    // list of a previous target; LinkTo does).
    void SetTarget(CValue* target, bool checkCycles);
    // True when linking to the value would close a cycle.
    bool CheckCycles(const CValue* target) const;

    bool IsHardLink() const override { return true; }
    const CValue* Target() const override { return m_pTarget; }
    CValue* Target() override { return m_pTarget; }

private:
    friend class CValue;
    friend struct HardLinkAccess;

    CValue* m_pTarget = nullptr;  // not owned
};

// A link that holds a key and resolves it, on each use, among the entries of
// the container that holds the link itself. Valid only while stored in a
// container that has a valid entry under the key.
class CValueSoftLink : public CValueLink {
public:
    explicit CValueSoftLink(const CValue_Key& key);
    CValueSoftLink(const CValueSoftLink& other);
    CValueSoftLink& operator=(const CValueSoftLink& other);
    ~CValueSoftLink() override;

    const CValue_Key& Key() const { return m_key; }

    // A new soft link with the same key and a copy of this link's meta map.
    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;

protected:
    bool IsHardLink() const override { return false; }
    const CValue* Target() const override;
    CValue* Target() override;

private:
    CValue_Key m_key;
};

namespace Impl {
// The number of hard links registered under the value (for diagnostics).
unsigned int HardLinkCount(const CValue* target);
// After a container stored the value: every hard link registered for it is
// made to point at it again (they stay registered, so that they lose their
// target when the value dies).
void RelinkHardLinks(CValue* value);
// Called by the value destructor: every hard link of the value loses its
// target and the value leaves the register.
void ReleaseHardLinks(CValue* value);
}  // namespace Impl

}  // namespace TELV
