// The tables of keymap.library: Linux input event codes and Qt key values to raw key codes.
#include "platform/keymap.h"

#include <Qt>
#include <cstddef>
#include <iterator>

namespace {

struct key_pair {
  int from;
  std::uint8_t raw;
};

// Linux input event codes; the window system's scan code is the code plus 8.
constexpr key_pair event_code_keys[] = {
    {1, 0x45},  // Esc
    {2, 0x01},   {3, 0x02},   {4, 0x03},   {5, 0x04},  {6, 0x05},
    {7, 0x06},   {8, 0x07},   {9, 0x08},   {10, 0x09}, {11, 0x0A},  // 1 to 0
    {12, 0x0B},  {13, 0x0C},                                        // - =
    {14, 0x41},  {15, 0x42},                                        // Backspace, Tab
    {16, 0x10},  {17, 0x11},  {18, 0x12},  {19, 0x13}, {20, 0x14},
    {21, 0x15},  {22, 0x16},  {23, 0x17},  {24, 0x18}, {25, 0x19},  // Q to P
    {26, 0x1A},  {27, 0x1B},                                        // [ ]
    {28, 0x44},                                                     // Return
    {29, 0x63},                                                     // left Ctrl
    {30, 0x20},  {31, 0x21},  {32, 0x22},  {33, 0x23}, {34, 0x24},
    {35, 0x25},  {36, 0x26},  {37, 0x27},  {38, 0x28},  // A to L
    {39, 0x29},  {40, 0x2A},  {41, 0x00},               // ; ' `
    {42, 0x60},  {43, 0x0D},                            // left Shift, backslash
    {44, 0x31},  {45, 0x32},  {46, 0x33},  {47, 0x34}, {48, 0x35},
    {49, 0x36},  {50, 0x37},               // Z to M
    {51, 0x38},  {52, 0x39},  {53, 0x3A},  // , . /
    {54, 0x61},                            // right Shift
    {55, 0x5D},                            // keypad *
    {56, 0x64},                            // left Alt
    {57, 0x40},                            // Space
    {58, 0x62},                            // Caps Lock
    {59, 0x50},  {60, 0x51},  {61, 0x52},  {62, 0x53}, {63, 0x54},
    {64, 0x55},  {65, 0x56},  {66, 0x57},  {67, 0x58}, {68, 0x59},  // F1 to F10
    {71, 0x3D},  {72, 0x3E},  {73, 0x3F},  {74, 0x4A},              // keypad 7 8 9 -
    {75, 0x2D},  {76, 0x2E},  {77, 0x2F},  {78, 0x5E},              // keypad 4 5 6 +
    {79, 0x1D},  {80, 0x1E},  {81, 0x1F},                           // keypad 1 2 3
    {82, 0x0F},  {83, 0x3C},                                        // keypad 0 .
    {86, 0x30},                                                     // the key left of Z
    {87, 0x4B},  {88, 0x6F},                                        // F11, F12
    {96, 0x43},                                                     // keypad Enter
    {97, 0x63},                                                     // right Ctrl
    {98, 0x5C},                                                     // keypad /
    {100, 0x65},                                                    // right Alt
    {102, 0x70}, {103, 0x4C}, {104, 0x48},                          // Home, Up, Page Up
    {105, 0x4F}, {106, 0x4E},                                       // Left, Right
    {107, 0x71}, {108, 0x4D}, {109, 0x49},                          // End, Down, Page Down
    {110, 0x47}, {111, 0x46},                                       // Insert, Delete
    {125, 0x66}, {126, 0x67},                                       // left and right Meta
    {127, 0x5F},                                                    // Menu
};

// Qt key values of a US layout, unshifted and shifted, for events without a scan code.
constexpr key_pair qt_keys[] = {
    {Qt::Key_Escape, 0x45},       {Qt::Key_QuoteLeft, 0x00},
    {Qt::Key_AsciiTilde, 0x00},   {Qt::Key_1, 0x01},
    {Qt::Key_Exclam, 0x01},       {Qt::Key_2, 0x02},
    {Qt::Key_At, 0x02},           {Qt::Key_3, 0x03},
    {Qt::Key_NumberSign, 0x03},   {Qt::Key_4, 0x04},
    {Qt::Key_Dollar, 0x04},       {Qt::Key_5, 0x05},
    {Qt::Key_Percent, 0x05},      {Qt::Key_6, 0x06},
    {Qt::Key_AsciiCircum, 0x06},  {Qt::Key_7, 0x07},
    {Qt::Key_Ampersand, 0x07},    {Qt::Key_8, 0x08},
    {Qt::Key_Asterisk, 0x08},     {Qt::Key_9, 0x09},
    {Qt::Key_ParenLeft, 0x09},    {Qt::Key_0, 0x0A},
    {Qt::Key_ParenRight, 0x0A},   {Qt::Key_Minus, 0x0B},
    {Qt::Key_Underscore, 0x0B},   {Qt::Key_Equal, 0x0C},
    {Qt::Key_Plus, 0x0C},         {Qt::Key_Backslash, 0x0D},
    {Qt::Key_Bar, 0x0D},          {Qt::Key_Backspace, 0x41},
    {Qt::Key_Tab, 0x42},          {Qt::Key_Backtab, 0x42},
    {Qt::Key_BracketLeft, 0x1A},  {Qt::Key_BraceLeft, 0x1A},
    {Qt::Key_BracketRight, 0x1B}, {Qt::Key_BraceRight, 0x1B},
    {Qt::Key_Return, 0x44},       {Qt::Key_Enter, 0x43},
    {Qt::Key_Semicolon, 0x29},    {Qt::Key_Colon, 0x29},
    {Qt::Key_Apostrophe, 0x2A},   {Qt::Key_QuoteDbl, 0x2A},
    {Qt::Key_Comma, 0x38},        {Qt::Key_Less, 0x38},
    {Qt::Key_Period, 0x39},       {Qt::Key_Greater, 0x39},
    {Qt::Key_Slash, 0x3A},        {Qt::Key_Question, 0x3A},
    {Qt::Key_Space, 0x40},        {Qt::Key_Delete, 0x46},
    {Qt::Key_Insert, 0x47},       {Qt::Key_PageUp, 0x48},
    {Qt::Key_PageDown, 0x49},     {Qt::Key_Home, 0x70},
    {Qt::Key_End, 0x71},          {Qt::Key_Up, 0x4C},
    {Qt::Key_Down, 0x4D},         {Qt::Key_Right, 0x4E},
    {Qt::Key_Left, 0x4F},         {Qt::Key_Shift, 0x60},
    {Qt::Key_CapsLock, 0x62},     {Qt::Key_Control, 0x63},
    {Qt::Key_Alt, 0x64},          {Qt::Key_AltGr, 0x65},
    {Qt::Key_Meta, 0x66},         {Qt::Key_Menu, 0x5F},
    {Qt::Key_F1, 0x50},           {Qt::Key_F2, 0x51},
    {Qt::Key_F3, 0x52},           {Qt::Key_F4, 0x53},
    {Qt::Key_F5, 0x54},           {Qt::Key_F6, 0x55},
    {Qt::Key_F7, 0x56},           {Qt::Key_F8, 0x57},
    {Qt::Key_F9, 0x58},           {Qt::Key_F10, 0x59},
    {Qt::Key_F11, 0x4B},          {Qt::Key_F12, 0x6F},
};

// The letters by rows of the keyboard, each row's raw codes counting up from its first.
constexpr struct {
  const char* letters;
  std::uint8_t first;
} letter_rows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x20}, {"ZXCVBNM", 0x31}};

template <std::size_t count>
std::int32_t look_up(const key_pair (&table)[count], int from) {
  for (const key_pair& pair : table)
    if (pair.from == from) return pair.raw;
  return -1;
}

std::int32_t raw_key_of_letter(int qt_key) {
  for (const auto& row : letter_rows)
    for (int i = 0; row.letters[i] != '\0'; ++i)
      if (qt_key == Qt::Key_A + (row.letters[i] - 'A')) return row.first + i;
  return -1;
}

}  // namespace

std::int32_t raw_key_code(std::uint32_t scan_code, int qt_key) {
  if (scan_code >= 8) {
    const std::int32_t raw = look_up(event_code_keys, static_cast<int>(scan_code - 8));
    if (raw >= 0) return raw;
  }
  const std::int32_t letter = raw_key_of_letter(qt_key);
  return letter >= 0 ? letter : look_up(qt_keys, qt_key);
}
