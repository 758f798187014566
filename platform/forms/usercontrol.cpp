/*
 * Creates user controls by ProgID from a process-wide table of factories and implements the
 * behaviour they share. Registrars add and remove table entries under its mutex, and CreateControl
 * looks one up. InitNew or Load then sets the properties before the resize handler runs, so that
 * handler can rely on them. Each control owns its inner controls and finds them by name.
 */
#include "platform/forms/usercontrol.h"

#include <map>
#include <mutex>
#include <strings.h>

#include "platform/com/runtime.h"
#include "platform/forms/form.h"

namespace vb {

namespace {

struct ClassTable {
    std::mutex mu;
    std::map<std::string, ControlFactory> byId;  // upper-cased ProgID
};

ClassTable& Table() {
    // Never deleted, so registrars destroyed during program exit still find a live table and
    // mutex.
    static auto* t = new ClassTable;
    return *t;
}

}  // namespace

ControlClassRegistrar::ControlClassRegistrar(std::string progId, ControlFactory factory) : progId_(UCase(progId)) {
    // The key is upper-cased as in CreateControl, so letter case doesn't matter; registering an ID
    // again replaces its factory.
    std::lock_guard<std::mutex> g(Table().mu);
    Table().byId[progId_] = std::move(factory);
}

ControlClassRegistrar::~ControlClassRegistrar() {
    std::lock_guard<std::mutex> g(Table().mu);
    Table().byId.erase(progId_);
}

std::unique_ptr<UserControl> CreateControl(const std::string& progId, const std::string& name, Form* form) {
    ControlFactory f;
    {
        std::lock_guard<std::mutex> g(Table().mu);
        auto it = Table().byId.find(UCase(progId));
        // The factory is copied out and called after the lock is released, so it may itself call
        // CreateControl without deadlocking on the mutex.
        if (it != Table().byId.end()) f = it->second;
    }
    std::unique_ptr<UserControl> c = f ? f(name, form) : nullptr;
    // An unknown ProgID and a factory that returns null end in the same error.
    if (!c) com::Raise(com::errCantCreateObject);
    c->progId_ = progId;
    return c;
}

UserControl::UserControl(std::string typeName, std::string name, Form* form)
    : Control(ControlKind::UserControl, std::move(name), form) {
    userTypeName_ = std::move(typeName);
    Store("BorderStyle", int16_t{0});
    Store("ScaleWidth", com::Variant());
    Store("ScaleHeight", com::Variant());
    Store("Width", int32_t{1215});
    Store("Height", int32_t{375});
}

// Inner controls go first, while the control that serves as their container is still whole.
UserControl::~UserControl() { inner_.clear(); }

bool UserControl::AmbientUserMode() const { return !form_ || form_->UserMode(); }

void UserControl::PropertyChanged(const std::string& name) {
    changed_.push_back(name);
    if (OnPropertyChanged) OnPropertyChanged(name);
}

Control& UserControl::AddInner(ControlKind kind, const std::string& name, Control* container) {
    if (kind == ControlKind::Form || kind == ControlKind::UserControl)
        com::Raise(com::errInvalidProcedureCall);
    // Checked before anything is built, so a duplicate name leaves the list unchanged.
    for (const auto& c : inner_)
        if (SameText(c->Name(), name)) com::Raise(errObjectAlreadyLoaded, "", "Object already loaded");
    auto c = std::make_unique<Control>(kind, name, form_);
    c->SetContainer(container ? container : this);
    inner_.push_back(std::move(c));
    // The list holds pointers, so this reference stays valid when the vector grows.
    return *inner_.back();
}

Control& UserControl::Inner(const std::string& name) const {
    for (const auto& c : inner_)
        if (SameText(c->Name(), name)) return *c;
    com::Raise(com::errNotSupported);
}

std::vector<Control*> UserControl::InnerControls() const {
    std::vector<Control*> out;
    for (const auto& c : inner_) out.push_back(c.get());
    return out;
}

void UserControl::InitNew() {
    UserControl_InitProperties();
    UserControl_Resize();
}

void UserControl::Load(const PropertyBag& bag) {
    UserControl_ReadProperties(bag);
    UserControl_Resize();
}

void UserControl::Save(PropertyBag& bag) { UserControl_WriteProperties(bag); }

void UserControl::Terminate() {
    if (terminated_) return;
    // Set before the handler runs, so a call to Terminate from inside it returns at once.
    terminated_ = true;
    UserControl_Terminate();
}

void UserControl::CopyDesignFrom(const Control& tmpl) {
    Control::CopyDesignFrom(tmpl);
    if (auto* u = dynamic_cast<const UserControl*>(&tmpl)) progId_ = u->progId_;
}

void UserControl::Changed(const std::string& key, const com::Variant& old) {
    Control::Changed(key, old);
    const bool size = ::strcasecmp(key.c_str(), "Width") == 0 || ::strcasecmp(key.c_str(), "Height") == 0;
    // Storing the same size again, such as 1215 over 1215, triggers no resize.
    if (size && !(*FindProp(key) == old)) UserControl_Resize();
}

}  // namespace vb
