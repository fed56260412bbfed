// The "&Ok" / "&Cancel" row at the foot of the slice dialogs.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

namespace SectionKit {

// Adds to the layout a row of "&Ok" (the default button, object name
// "okbtn") and "&Cancel" ("cancelbtn"), spread out by stretches; the buttons
// belong to the dialog and are connected to nothing.
void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);

}  // namespace SectionKit
