// muimaster.library: application, window, group, text and area objects on Qt widgets.
//
// Every area object is a widget that asks its class for its sizes (MUIM_AskMinMax) and paints
// by sending itself MUIM_Draw; a group lays its children out top to bottom; a window is a
// top-level widget around its root object. Window events become input messages on the
// window's port; MUIM_Application_NewInput hands them to the objects, on the caller's thread:
// raw keys (the wheel's notches among them), mouse buttons and mouse moves as MUIM_HandleInput
// to the objects that asked for them between their setup and cleanup, wherever the pointer is,
// the close gadget as MUIA_Window_CloseRequest. Sizes, boxes and pointer places are in device
// pixels. Each class lives in a file of its own (notify_class.cpp, area_class.cpp, ...);
// muimaster.cpp holds the entry points below.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/exec.h"
#include "platform/graphics.h"
#include "platform/intuition.h"
#include "platform/utility.h"

constexpr std::uint32_t MAKE_ID(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

// Attributes.
inline constexpr Tag MUIA_Frame = 0x80A10001;
inline constexpr Tag MUIA_Background = 0x80A10002;
inline constexpr Tag MUIA_FillArea = 0x80A10003;
inline constexpr Tag MUIA_Text_Contents = 0x80A10010;
inline constexpr Tag MUIA_Group_Child = 0x80A10020;
inline constexpr Tag MUIA_Window_Title = 0x80A10030;
inline constexpr Tag MUIA_Window_ID = 0x80A10031;
inline constexpr Tag MUIA_Window_RootObject = 0x80A10032;
inline constexpr Tag MUIA_Window_Open = 0x80A10033;
inline constexpr Tag MUIA_Window_CloseRequest = 0x80A10034;
inline constexpr Tag MUIA_Application_Title = 0x80A10040;
inline constexpr Tag MUIA_Application_Version = 0x80A10041;
inline constexpr Tag MUIA_Application_Copyright = 0x80A10042;
inline constexpr Tag MUIA_Application_Author = 0x80A10043;
inline constexpr Tag MUIA_Application_Description = 0x80A10044;
inline constexpr Tag MUIA_Application_Base = 0x80A10045;
inline constexpr Tag MUIA_Application_Window = 0x80A10046;
// Our own, beyond the toolkit's attributes: TRUE makes a window open at its objects' default
// size rather than at the size kept from an earlier opening or run (its place is still kept).
inline constexpr Tag window_default_size_first = 0x80A1F001;
// Our own: TRUE makes a text object's width not depend on its text (its minimum and default
// widths are its frame's and padding's alone), so that the text can change while the window
// keeps its size; a line too long for the object gives up its middle to an ellipsis, so that
// both its ends stay in view.
inline constexpr Tag text_any_width = 0x80A1F002;

// Frames: none, or a bevel of two pixels on every side, sunk into the window.
inline constexpr IPTR MUIV_Frame_None = 0;
inline constexpr IPTR MUIV_Frame_Text = 2;

// Backgrounds.
inline constexpr IPTR MUII_BACKGROUND = 0;
inline constexpr IPTR MUII_TextBack = 1;

inline constexpr IPTR MUIV_Application_ReturnID_Quit = 0x51554954;

// Flags of MUIM_Draw and MUI_Redraw: draw the whole object, or only what changed.
inline constexpr IPTR MADF_DRAWUPDATE = 1u << 0;
inline constexpr IPTR MADF_DRAWOBJECT = 1u << 1;

inline constexpr IPTR MUIKEY_NONE = 0;

// Sizes in pixels; MaxWidth and MaxHeight beyond the screen mean "as large as you like".
struct MUI_MinMax {
  std::int32_t MinWidth;
  std::int32_t MinHeight;
  std::int32_t MaxWidth;
  std::int32_t MaxHeight;
  std::int32_t DefWidth;
  std::int32_t DefHeight;
};

// What an object draws with, valid between its MUIM_Setup and MUIM_Cleanup.
struct MUI_RenderInfo {
  Object* mri_WindowObject;
  RastPort* mri_RastPort;
};

struct IBox {
  std::int32_t Left;
  std::int32_t Top;
  std::int32_t Width;
  std::int32_t Height;
};

// The part of every area object that its subclasses read. The box is in the coordinates of
// the object's raster port; the frame takes mad_addleft and mad_addtop pixels on the left and
// the top, and mad_subwidth and mad_subheight pixels of the width and height in all.
struct MUI_AreaData {
  MUI_RenderInfo* mad_RenderInfo;
  IBox mad_Box;
  std::int32_t mad_addleft;
  std::int32_t mad_addtop;
  std::int32_t mad_subwidth;
  std::int32_t mad_subheight;
};

// The messages of the methods, each starting with the method identifier (see intuition.h).
struct MUIP_AskMinMax {
  BoopsiMsg header;
  MUI_MinMax* MinMaxInfo;
};
struct MUIP_Draw {
  BoopsiMsg header;
  IPTR flags;
};
struct MUIP_Setup {
  BoopsiMsg header;
  MUI_RenderInfo* RenderInfo;
};
struct MUIP_Cleanup {
  BoopsiMsg header;
};
struct MUIP_HandleInput {
  BoopsiMsg header;
  IntuiMessage* imsg;  // null when the call carries no input message
  IPTR muikey;
};
// What a notification does when it fires: sends its method, held with its arguments, to the
// target.
using notify_method = std::function<IPTR(Object* target)>;
// When attribute TrigAttr of the object takes the value TrigVal, FollowMethod goes to DestObj.
// The object keeps a copy of the method.
struct MUIP_Notify {
  BoopsiMsg header;
  IPTR TrigAttr;
  IPTR TrigVal;
  Object* DestObj;
  const notify_method* FollowMethod;
};
// signal: a 32-bit signal mask, which receives the signals to wait for; 0 there means "call
// again at once".
struct MUIP_Application_NewInput {
  BoopsiMsg header;
  std::uint32_t* signal;
};
struct MUIP_Application_ReturnID {
  BoopsiMsg header;
  IPTR retid;
};

// Methods.
inline constexpr method_id<MUIP_AskMinMax> MUIM_AskMinMax{0x80A20001};
inline constexpr method_id<MUIP_Draw> MUIM_Draw{0x80A20002};
inline constexpr method_id<MUIP_Setup> MUIM_Setup{0x80A20003};
inline constexpr method_id<MUIP_Cleanup> MUIM_Cleanup{0x80A20004};
inline constexpr method_id<MUIP_HandleInput> MUIM_HandleInput{0x80A20005};
inline constexpr method_id<MUIP_Notify> MUIM_Notify{0x80A20010};
inline constexpr method_id<MUIP_Application_NewInput> MUIM_Application_NewInput{0x80A20020};
inline constexpr method_id<MUIP_Application_ReturnID> MUIM_Application_ReturnID{0x80A20021};

// DoMethod of MUIM_Notify, as in DoMethod(window, MUIM_Notify, MUIA_Window_CloseRequest, TRUE,
// application, 2, MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit): the trigger
// attribute and value, the target, the number of words that follow, then the method with its
// arguments, which is built into its own message here.
template <typename Attribute, typename Value, typename Count, typename Follow,
          typename... Arguments>
IPTR DoMethod(Object* obj, method_id<MUIP_Notify> method, Attribute attribute, Value value,
              Object* target, [[maybe_unused]] Count follow_words, method_id<Follow> follow,
              Arguments... arguments) {
  assert(to_iptr(follow_words) == 1 + sizeof...(Arguments));
  const notify_method send = [message =
                                  make_method_message(follow, arguments...)](Object* to) mutable {
    return DoMethodA(to, reinterpret_cast<Msg>(&message));
  };
  MUIP_Notify notify = {{method.value}, to_iptr(attribute), to_iptr(value), target, &send};
  return DoMethodA(obj, reinterpret_cast<Msg>(&notify));
}

struct MUI_CustomClass {
  void* mcc_UserData;
  IClass* mcc_Super;
  IClass* mcc_Class;
};

// An object of "Application.mui", "Window.mui", "Group.mui", "Text.mui", "Area.mui" or
// "Notify.mui", or null. An object that fails disposes of the children handed to it, so a
// null child makes its parents fail as well.
Object* MUI_NewObjectA(const char* class_name, const TagItem* tags);
Object* MUI_NewObject(const char* class_name, tag_list tags = {});
// Disposes of the object and everything it owns; an application closes its windows first.
void MUI_DisposeObject(Object* obj);

// A class below the public class super_name, or below super_class when that is given, with
// data_size bytes of instance data and the given dispatcher. Null when the superclass is not
// known.
MUI_CustomClass* MUI_CreateCustomClass(Library* base, const char* super_name,
                                       MUI_CustomClass* super_class, std::size_t data_size,
                                       ClassDispatcher dispatcher);
// False while objects or subclasses of the class exist.
bool MUI_DeleteCustomClass(MUI_CustomClass* custom_class);

// Makes the object draw itself with these flags before returning, when its window is open.
void MUI_Redraw(Object* obj, IPTR flags);
// Whether the object can be seen: set up, and its window mapped and exposed on the screen (not
// hidden, not minimised). A window that comes back on the screen sends its objects'
// window an input message (IDCMP_CHANGEWINDOW), so that a loop waiting for input wakes up.
bool area_on_screen(Object* obj);
// Adds or removes input message classes that the object receives as MUIM_HandleInput.
void MUI_RequestIDCMP(Object* obj, std::uint32_t classes);
void MUI_RejectIDCMP(Object* obj, std::uint32_t classes);

// Our own, beyond the toolkit: whether an open window fills its screen without a frame, and
// switching it there and back (where it was and as large, maximised or not, as before).
bool window_full_screen(Object* window);
void set_window_full_screen(Object* window, bool full_screen);

// The area part of an area object; null for other objects. Its mad_RenderInfo is set between
// the object's setup and cleanup.
MUI_AreaData* muiAreaData(Object* obj);
