// User controls: a control class of its own, made of inner controls that
// stay private to it (they are not among the host form's Controls(), so a
// walk over the form, translating or setting fonts, does not reach them),
// with the life-cycle hooks a container drives: InitProperties for a new
// instance, ReadProperties / WriteProperties with the container's property
// bag, Resize when the extender's size changes, Terminate when the instance
// goes. PropertyChanged tells the container that a persisted property
// changed. The extender's properties (Visible, geometry, Tag, TabIndex, ...)
// are the control's own as the container sees them.
//
// Control classes are registered by ProgID (vb::ControlClassRegistrar) so
// that a form can place a control by its ProgID (Form::AddObject), and so
// that members of a control array of a user control can be loaded at run
// time.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/propertybag.h"

namespace vb {

class UserControl : public Control {
public:
    UserControl(std::string typeName, std::string name, Form* form);
    ~UserControl() override;

    // The ProgID it was created by ("" when made directly).
    const std::string& ProgID() const { return progId_; }

    // The container's ambient UserMode: False while the host form is being
    // designed (Form::SetUserMode).
    bool AmbientUserMode() const;

    // Tells the container that the property `name` changed.
    void PropertyChanged(const std::string& name);
    // The container's handler of PropertyChanged; the names told since the
    // instance was created, in order.
    std::function<void(const std::string&)> OnPropertyChanged;
    const std::vector<std::string>& ChangedProperties() const { return changed_; }

    // Inner controls: owned by the user control, placed inside it.
    Control& AddInner(ControlKind kind, const std::string& name, Control* container = nullptr);
    Control& Inner(const std::string& name) const;
    std::vector<Control*> InnerControls() const;

    // What the container calls; each runs the matching hook.
    void InitNew();                        // InitProperties, then Resize
    void Load(const PropertyBag& bag);     // ReadProperties, then Resize
    void Save(PropertyBag& bag);           // WriteProperties
    void Terminate();                      // once; also when the instance goes

    void CopyDesignFrom(const Control& tmpl) override;

protected:
    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(const PropertyBag&) {}
    virtual void UserControl_WriteProperties(PropertyBag&) {}
    virtual void UserControl_Resize() {}
    virtual void UserControl_Terminate() {}
    void Changed(const std::string& key, const com::Variant& old) override;

private:
    friend class Form;
    friend std::unique_ptr<UserControl> CreateControl(const std::string&, const std::string&, Form*);
    std::string progId_;
    std::vector<std::string> changed_;
    std::vector<std::unique_ptr<Control>> inner_;
    bool terminated_ = false;
};

using ControlFactory = std::function<std::unique_ptr<UserControl>(const std::string& name, Form* form)>;

// Registers a control class for the lifetime of this object (as
// com::ClassRegistrar does for classes).
class ControlClassRegistrar {
public:
    ControlClassRegistrar(std::string progId, ControlFactory factory);
    ~ControlClassRegistrar();
    ControlClassRegistrar(const ControlClassRegistrar&) = delete;
    ControlClassRegistrar& operator=(const ControlClassRegistrar&) = delete;

private:
    std::string progId_;
};

// A new instance of a registered control class; 429 for an unknown ProgID.
std::unique_ptr<UserControl> CreateControl(const std::string& progId, const std::string& name, Form* form);

}  // namespace vb
