#pragma once
// Typing into a date field as operators type dates.
//
// A QDateTimeEdit takes typed digits only into a selected section, and
// focus (from a click, or when the window opens) leaves the cursor where it
// was without selecting one, so typing did nothing until a section was
// picked with an arrow key. A section that is complete moves on to the
// next by itself, after which the separator the operator types next would
// skip a further section ("10:30" landing in the seconds).
//
// enableDateTyping selects the section under the cursor whenever the field
// gains focus or is clicked, swallows the one separator typed right after
// a section moved on by itself, and takes any other separator ("/", "-",
// ".", ":", a blank) as "next section", whatever the display format's. The field keeps everything
// else (arrows, the calendar popup, its display format). It installs an event filter owned by the
// field.
class QDateTimeEdit;

namespace tessera {

void enableDateTyping(QDateTimeEdit* edit);

}  // namespace tessera
