// What the service keeps of the production checklist form between messages.
#pragma once

class ChecklistState {
public:
    ChecklistState() : visible_(false), filling_(false), keyboardPanelShown_(false) {}

    // Shown by WM_SHOW_CHECKLIST, hidden by its close button; while it is shown the device
    // never suspends for idleness and the microcontroller's answers appear in its fields.
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }

    // While the form is filled for showing, its changes write no file.
    bool Filling() const { return filling_; }
    void SetFilling(bool filling) { filling_ = filling; }

    // A change is saved at once only while the form is shown and not being filled.
    bool SavesChanges() const { return visible_ && !filling_; }

    // The soft input panel as the operator last chose it with "Keyboard"; returns the new
    // choice. Opening the form shows the panel without changing the choice.
    bool ToggleKeyboardPanel()
    {
        keyboardPanelShown_ = !keyboardPanelShown_;
        return keyboardPanelShown_;
    }

private:
    bool visible_;
    bool filling_;
    bool keyboardPanelShown_;
};
