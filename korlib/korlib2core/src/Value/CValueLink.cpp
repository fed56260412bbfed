#include "korlib2core/Value/CValueLink.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueContainerBase.h"

namespace TELV {

// ---- the register of hard links ---------------------------------------------------------

// Access to the target field for the register.
struct HardLinkAccess {
    static void SetTargetField(CValueHardLink* link, CValue* target) { link->m_pTarget = target; }
    static CValue* TargetField(const CValueHardLink* link) { return link->m_pTarget; }
};

namespace {

// Target address -> the hard links that point at it. Values die on every
// thread (message payloads, for one), so the table has a lock of its own; it
// is held only for the table's own work.
struct StLinkRegister {
    std::mutex lock;
    std::unordered_map<const CValue*, std::vector<CValueHardLink*>> links;
    std::atomic<std::size_t> targets{0};
};

// Published with release and read with acquire: a thread that destroys a
// value while another makes the register sees either none or all of it.
std::atomic<StLinkRegister*> g_pRegister{nullptr};

// Exists from the first use to the unloading of the library; values destroyed
// later find no register and have no links to release.
struct CRegisterHolder {
    CRegisterHolder() { g_pRegister.store(new StLinkRegister(), std::memory_order_release); }
    ~CRegisterHolder() { delete g_pRegister.exchange(nullptr, std::memory_order_acq_rel); }
};

StLinkRegister* Register() {
    static CRegisterHolder holder;
    return g_pRegister.load(std::memory_order_acquire);
}

void RegisterLink(CValueHardLink* link, const CValue* target) {
    StLinkRegister* reg = Register();
    if (reg == nullptr) return;
    std::lock_guard<std::mutex> guard(reg->lock);
    reg->links[target].push_back(link);
    reg->targets = reg->links.size();
}

void UnregisterLink(CValueHardLink* link, const CValue* target) {
    StLinkRegister* reg = Register();
    if (reg == nullptr) return;
    std::lock_guard<std::mutex> guard(reg->lock);
    auto node = reg->links.find(target);
    if (node == reg->links.end()) return;
    auto& list = node->second;
    auto pos = std::find(list.begin(), list.end(), link);
    if (pos != list.end()) list.erase(pos);
    if (list.empty()) reg->links.erase(node);
    reg->targets = reg->links.size();
}

}  // namespace

namespace Impl {

unsigned int HardLinkCount(const CValue* target) {
    StLinkRegister* reg = Register();
    if (reg == nullptr) return 0;
    std::lock_guard<std::mutex> guard(reg->lock);
    auto node = reg->links.find(target);
    return node == reg->links.end() ? 0u : static_cast<unsigned int>(node->second.size());
}

void RelinkHardLinks(CValue* value) {
    StLinkRegister* reg = Register();
    if (reg == nullptr || reg->targets == 0) return;
    std::lock_guard<std::mutex> guard(reg->lock);
    auto node = reg->links.find(value);
    if (node == reg->links.end()) return;
    for (CValueHardLink* link : node->second) HardLinkAccess::SetTargetField(link, value);
}

void ReleaseHardLinks(CValue* value) {
    StLinkRegister* reg = g_pRegister.load(std::memory_order_acquire);
    if (reg == nullptr || reg->targets == 0) return;
    std::lock_guard<std::mutex> guard(reg->lock);
    auto node = reg->links.find(value);
    if (node == reg->links.end()) return;
    for (CValueHardLink* link : node->second)
        if (HardLinkAccess::TargetField(link) == value) HardLinkAccess::SetTargetField(link, nullptr);
    reg->links.erase(node);
    reg->targets = reg->links.size();
}

}  // namespace Impl

// ---- CValueLink ----------------------------------------------------------------------------

CValueLink::CValueLink(const std::type_info* type) : CValue(type) {}

CValueLink::CValueLink(const CValueLink& other) : CValue(other) {}

CValueLink::~CValueLink() = default;

const CValue* CValueLink::AssertTarget() const {
    const CValue* target = Target();
    if (target == nullptr) throw CExNoData(TELV_EXLOC0("TELV::CValueLink::AssertTarget"), "ValueLink is invalid!");
    return target;
}

CValue* CValueLink::AssertTarget() {
    CValue* target = Target();
    if (target == nullptr) throw CExNoData(TELV_EXLOC0("TELV::CValueLink::AssertTarget"), "ValueLink is invalid!");
    return target;
}

bool& CValueLink::Bool() {
    return AssertTarget()->Bool();
}

bool CValueLink::Bool() const {
    return AssertTarget()->Bool();
}

std::int32_t CValueLink::Long() const {
    return AssertTarget()->Long();
}

std::int32_t& CValueLink::Long() {
    return AssertTarget()->Long();
}

double CValueLink::Double() const {
    return AssertTarget()->Double();
}

double& CValueLink::Double() {
    return AssertTarget()->Double();
}

const CString& CValueLink::String() const {
    return AssertTarget()->String();
}

CString& CValueLink::String() {
    return AssertTarget()->String();
}

const CValueMap* CValueLink::Map() const {
    return AssertTarget()->Map();
}

CValueMap* CValueLink::Map() {
    return AssertTarget()->Map();
}

const CValueVector* CValueLink::Vector() const {
    return AssertTarget()->Vector();
}

CValueVector* CValueLink::Vector() {
    return AssertTarget()->Vector();
}

const CValuePointerBase* CValueLink::Pointer() const {
    return AssertTarget()->Pointer();
}

CValuePointerBase* CValueLink::Pointer() {
    return AssertTarget()->Pointer();
}

void CValueLink::SetString(const char* text, std::size_t length) {
    AssertTarget()->SetString(text, length);
}

CValue& CValueLink::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    AssertTarget()->Copy(source, mode, overwrite);
    return *this;
}

CValue& CValueLink::Move(CValue& source) {
    AssertTarget()->Move(source);
    return *this;
}

bool CValueLink::Equal(const CValue& other) const {
    return AssertTarget()->Equal(other);
}

const std::type_info& CValueLink::Type() const {
    return AssertTarget()->Type();
}

CValue::EnValType CValueLink::GenericType() const {
    return AssertTarget()->GenericType();
}

const std::type_info& CValueLink::ElementType() const {
    return AssertTarget()->ElementType();
}

bool CValueLink::IsValid() const {
    return Target() != nullptr;
}

const CValueContainerBase* CValueLink::Owner() const {
    const CValue* target = Target();
    return target ? target->Owner() : nullptr;
}

bool CValueLink::EqualLink(const CValueLink& other) const {
    return IsHardLink() == other.IsHardLink() && Target() == other.Target();
}

// ---- CValueHardLink ---------------------------------------------------------------------------

CValueHardLink::CValueHardLink(CValue* target) : CValueLink(&typeid(CValueHardLink)) {
    LinkTo(target);
}

CValueHardLink::CValueHardLink(const CValueHardLink& other) : CValueLink(&typeid(CValueHardLink)) {
    LinkTo(other.m_pTarget);
}

CValueHardLink& CValueHardLink::operator=(const CValueHardLink& other) {
    if (this == &other) return *this;
    CValue::operator=(other);
    LinkTo(other.m_pTarget);
    return *this;
}

CValueHardLink::~CValueHardLink() {
    LinkTo(nullptr);
}

void CValueHardLink::LinkTo(CValue* target) {
    if (CheckCycles(target))
        throw CExBadParam(TELV_EXLOC0("TELV::CValueHardLink::LinkTo"), "Cycle detected! A Link can not link to itself!");
    if (m_pTarget != nullptr) UnregisterLink(this, m_pTarget);
    SetTarget(target, false);
}

void CValueHardLink::SetTarget(CValue* target, bool checkCycles) {
    if (checkCycles && CheckCycles(target))
        throw CExBadParam(TELV_EXLOC0("TELV::CValueHardLink::SetTarget"),
                          "Cycle detected! A Link can not link to itself!");
    m_pTarget = target;
    if (target == nullptr) return;
    RegisterLink(this, target);
}

bool CValueHardLink::CheckCycles(const CValue* target) const {
    if (target == nullptr) return false;
    std::unordered_set<const CValue*> visited;
    visited.insert(this);
    const CValue* current = target;
    while (true) {
        if (visited.count(current) != 0) return true;
        if (!current->IsLink()) return false;
        visited.insert(current);
        current = static_cast<const CValueLink*>(current)->GetTarget();
        if (current == nullptr) return false;
    }
}

CValue* CValueHardLink::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueHardLink(m_pTarget), mode);
}

// ---- CValueSoftLink ---------------------------------------------------------------------------

CValueSoftLink::CValueSoftLink(const CValue_Key& key) : CValueLink(&typeid(CValueSoftLink)), m_key(key) {}

CValueSoftLink::CValueSoftLink(const CValueSoftLink& other)
    : CValueLink(&typeid(CValueSoftLink)), m_key(other.m_key) {}

CValueSoftLink& CValueSoftLink::operator=(const CValueSoftLink& other) {
    if (this == &other) return *this;
    CValue::operator=(other);
    m_key = other.m_key;
    return *this;
}

CValueSoftLink::~CValueSoftLink() = default;

namespace {

// Soft links being resolved on this thread: a soft link that names itself, or
// two that name each other, resolve to nothing instead of recursing forever.
thread_local std::vector<const CValueSoftLink*> t_resolving;

struct CResolveGuard {
    explicit CResolveGuard(const CValueSoftLink* link) { t_resolving.push_back(link); }
    ~CResolveGuard() { t_resolving.pop_back(); }
};

}  // namespace

const CValue* CValueSoftLink::Target() const {
    const CValueContainerBase* owner = CValue::Owner();
    if (owner == nullptr) return nullptr;
    if (std::find(t_resolving.begin(), t_resolving.end(), this) != t_resolving.end()) return nullptr;
    CResolveGuard guard(this);
    if (!owner->HasEntry(m_key)) return nullptr;
    const CValue* target = owner->Entry(m_key, true);
    return target == this ? nullptr : target;
}

CValue* CValueSoftLink::Target() {
    return const_cast<CValue*>(static_cast<const CValueSoftLink*>(this)->Target());
}

CValue* CValueSoftLink::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueSoftLink(m_key), mode);
}

}  // namespace TELV
