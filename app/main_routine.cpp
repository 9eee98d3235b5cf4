// The main routine: every start-up step in order, each failure releasing exactly what was
// acquired before it, the event loop, and the teardown in the reverse order of the start-up.
#include "app/main_routine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/loaded_statistics.h"
#include "view/render_view.h"
#include "view/start_mode.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/bitmap.h"
#include "image/checked_byte_count.h"
#include "picture/picture_file_check.h"
#include "picture/picture_loader.h"
#include "picture/picture_statistics.h"
#include "picture/read_outcome.h"
#include "picture/stop_request.h"
#include "platform/break_signals.h"
#include "platform/dos.h"
#include "platform/muimaster.h"
#include "ui/display_area_class.h"
#include "ui/overlays.h"
#include "ui/file_watch.h"
#include "ui/picture_switch.h"
#include "ui/status_update.h"
#include "ui/window_title.h"

Library* MUIMasterBase = nullptr;
Library* CyberGfxBase = nullptr;

Object* application_object = nullptr;
Object* window_object = nullptr;
Object* group_object = nullptr;
Object* text_object = nullptr;
Object* display_area_object = nullptr;

std::uint32_t wait_signals = 0;

namespace {

constexpr char usage_line[] = "usage: glowpeek PICTURE [width N] [height N]";

// What --help prints: the usage, the keys and the formats.
constexpr char help_text[] =
    "usage: glowpeek PICTURE [width N] [height N]\n"
    "       glowpeek --help | --version\n"
    "\n"
    "Shows PICTURE, a high-dynamic-range picture, through a virtual camera as a light probe or a\n"
    "latitude-longitude panorama, or flat as a whole. width N and height N set the size of the\n"
    "view in pixels. PICTURE can be /dev/stdin, read once from a pipe.\n"
    "\n"
    "Keys:\n"
    "  cursor left / right      turn the camera 5 degrees left / right\n"
    "  cursor up / down         tilt the camera 5 degrees up / down\n"
    "  drag, left button        turn the camera so that the picture follows the pointer\n"
    "  Z / X                    widen / narrow the field of view by a factor of 1.2\n"
    "  mouse wheel              one notch towards / away from you acts as Z / X\n"
    "  C / V                    double / halve the picture's brightness\n"
    "  Space                    next mode: light probe, panorama, whole picture\n"
    "  S                        save as PNG: the view, or the whole picture in that mode\n"
    "  I                        show or hide the picture's statistics\n"
    "  B                        look at the brightest pixel (mark it in the whole-picture mode)\n"
    "  F                        clipping markers: magenta where a channel shows 255, cyan where\n"
    "                           a value is NaN or negative\n"
    "  H, F1                    every key and mouse action; any key closes it\n"
    "  F11                      full-screen, and back\n"
    "  O                        open another picture; a file dropped on the window opens too\n"
    "  Page Down / Page Up      the next / previous picture of the folder, by name\n"
    "  Q, Ctrl+Q, Escape        close the window (Escape in full-screen leaves full-screen)\n"
    "  pointer over the view    the status line shows the picture pixel under it, its value\n"
    "\n"
    "Formats, told by the file's first bytes, not its name:\n"
    "  Radiance RGBE (.hdr), flat or run-length encoded\n"
    "  OpenEXR (.exr), scanline or tiled, any compression of the OpenEXR library\n"
    "  PFM (.pfm), colour and grey\n"
    "  PNG, any colour type and depth\n"
    "  JPEG, baseline and progressive, grey and colour\n"
    "  BMP, uncompressed 8-bit (palette) and 24-bit\n";

// Writes text on the standard output for --help or --version: status 0, or 1 with a line on
// standard error when it cannot be written (a full disk, a closed pipe).
int print_text(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "glowpeek: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

// The only argument is the option, and no file in the current folder has its name: a file named
// --help is still a picture to open.
bool is_lone_option(int argc, char** argv, const char* option) {
  if (argc != 2 || std::strcmp(argv[1], option) != 0) return false;
  struct stat status;
  return lstat(option, &status) != 0;
}

// A Ctrl-C break has arrived; it stays pending for the event loop's Wait.
bool break_pending() {
  return (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0;
}

// The one line for a picture file whose opening or reading a break ended.
void report_interrupted_read(const char* file_name) {
  std::fprintf(stderr, "%s %s\n", read_reason_text(refusal(read_reason::interrupted)).c_str(),
               file_name);
}

// One line on the error output about the picture file, in the form "FILE: reason".
void report_file_problem(const char* file_name, const char* problem) {
  std::fprintf(stderr, "%s: %s\n", file_name, problem);
}

void close_libraries() {
  CloseLibrary(CyberGfxBase);
  CyberGfxBase = nullptr;
  CloseLibrary(MUIMasterBase);
  MUIMasterBase = nullptr;
}

void free_display_buffer() {
  FreeVec(display_buffer);
  display_buffer = nullptr;
}

void run_event_loop() {
  for (;;) {
    // A break that comes while MUI has more to do at once (no Wait is due) ends the loop too,
    // before another render step.
    if (break_pending()) return;
    if (DoMethod(application_object, MUIM_Application_NewInput, &wait_signals) ==
        MUIV_Application_ReturnID_Quit)
      return;
    // A mask of 0 means the application has more to do at once.
    if (wait_signals != 0) {
      wait_signals = Wait(wait_signals | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F | rewrite_signal());
      if ((wait_signals & SIGBREAKF_CTRL_C) != 0) return;
      // The shown file has been rewritten and has stayed unchanged since.
      if ((wait_signals & rewrite_signal()) != 0) reload_shown_picture(window_object);
    }
    if (redraw_needed == 1) {
      // A view that nobody can see (its window hidden or minimised) is not rendered: the step
      // waits, with redraw_needed set, until the window is back on the screen, whose return is
      // input that ends the Wait.
      if (!area_on_screen(display_area_object)) continue;
      // A step that a break cut short between two bands leaves the buffer part new and part
      // old: it is not shown, and redraw_needed keeps saying that the buffer is behind the view.
      if (!render_view(break_signal_arrived)) return;
      // Nor is a finished one shown any more once the program has been told to stop.
      if (break_pending()) return;
      refresh_overlays();
      // The line of the new frame, after the step, shown with it.
      update_status_line();
      MUI_Redraw(display_area_object, MADF_DRAWOBJECT);
    }
    // The pointer's moves change the line without a frame; nothing when its values stayed.
    update_status_line();
    redraw_needed = 0;
  }
}

}  // namespace

Object* create_application(const char* picture_name) {
  text_object = MUI_NewObject("Text.mui", {{MUIA_Frame, MUIV_Frame_Text},
                                           {MUIA_Background, MUII_TextBack},
                                           // "\033c" centres the line.
                                           {MUIA_Text_Contents, "\033cGlowpeek 1.1!."}});
  display_area_object =
      NewObject(display_area_class->mcc_Class, nullptr, {{MUIA_Frame, MUIV_Frame_Text}});
  // The status line below the view: the window grows by it, and no text changes its width.
  status_line_object = MUI_NewObject("Text.mui", {{MUIA_Frame, MUIV_Frame_Text},
                                                  {MUIA_Background, MUII_TextBack},
                                                  {text_any_width, TRUE},
                                                  {MUIA_Text_Contents, ""}});
  group_object = MUI_NewObject("Group.mui", {{MUIA_Group_Child, text_object},
                                             {MUIA_Group_Child, display_area_object},
                                             {MUIA_Group_Child, status_line_object}});
  const std::string title = window_title(picture_name);
  window_object = MUI_NewObject("Window.mui", {{MUIA_Window_Title, title.c_str()},
                                               {MUIA_Window_ID, MAKE_ID('M', 'A', 'I', 'N')},
                                               {MUIA_Window_RootObject, group_object}});
  Object* application =
      MUI_NewObject("Application.mui",
                    {{MUIA_Application_Title, "Glowpeek"},
                     {MUIA_Application_Version, "$VER: 1.1"},
                     {MUIA_Application_Copyright, "Copyright the Glowpeek authors"},
                     {MUIA_Application_Author, "The Glowpeek authors"},
                     {MUIA_Application_Description, "The Glowpeek authors\nSimple Vorudoviru"},
                     {MUIA_Application_Base, "Glowpeek"},
                     {MUIA_Application_Window, window_object}});
  // Only the application's result tells whether the whole tree exists.
  if (application == nullptr) return nullptr;

  // The close gadget ends the event loop; the display area covers its inner rectangle itself.
  DoMethod(window_object, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, application, 2,
           MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit);
  SetAttrs(display_area_object, {{MUIA_FillArea, FALSE}});
  return application;
}

void dispose_application() {
  MUI_DisposeObject(application_object);
  application_object = window_object = group_object = text_object = display_area_object = nullptr;
  status_line_object = nullptr;
}

std::int32_t keyword_value(const char* text) {
  // strtol reads what atoi reads, and says when the value is out of range instead of leaving
  // it undefined.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

void scan_keywords(int argc, char** argv) {
  for (int p = 0; p < argc; ++p) {
    if (std::strcmp(argv[p], "width") == 0 && ++p < argc) display_width = keyword_value(argv[p]);
    if (p < argc && std::strcmp(argv[p], "height") == 0 && ++p < argc)
      display_height = keyword_value(argv[p]);
  }
}

int main_routine(int argc, char** argv) {
  // From here on a break stops a blocking open or read of the picture file, and a save; one
  // that came during the start-up code ends the program before anything is done.
  set_stop_question(break_pending);
  if (break_pending()) return 0;

  // Argument count. Started without a picture is a mistake of the caller's: the shell hears of
  // it through the status too, and learns what to give.
  if (argc < 2) {
    Printf("You didn't select any picture\n");
    std::fprintf(stderr, "%s\n", usage_line);
    return 1;
  }

  if (is_lone_option(argc, argv, "--help")) return print_text(help_text);
  if (is_lone_option(argc, argv, "--version")) return print_text("glowpeek " GLOWPEEK_VERSION "\n");

  // Picture file test, before anything is opened.
  const char* file_name = argv[1];
  bool interrupted = false;
  std::string open_problem;
  if (!can_open_picture_file(file_name, &interrupted, &open_problem)) {
    if (interrupted) {
      report_interrupted_read(file_name);
      return 0;
    }
    Printf("Couldn't open %s\n", file_name);
    report_file_problem(file_name, open_problem.c_str());
    return -1;
  }
  picture_file_name = file_name;

  scan_keywords(argc, argv);

  // The two libraries of the viewer.
  MUIMasterBase = OpenLibrary("muimaster.library", 0);
  if (MUIMasterBase == nullptr) {
    // A program told to stop before the display was opened has nothing to say about it.
    if (break_pending()) return 0;
    // No display to show the picture on: the program failed.
    Printf("Cannot open muimaster.library!\n");
    return 1;
  }
  CyberGfxBase = OpenLibrary("cybergraphics.library", 0);
  if (CyberGfxBase == nullptr) {
    Printf("Cannot open cybergraphics.library!\n");
    CloseLibrary(MUIMasterBase);
    MUIMasterBase = nullptr;
    return 0;
  }
  // A break while the libraries opened (the window system's start) ends the start-up here.
  if (break_pending()) {
    close_libraries();
    return 0;
  }

  // The picture; one the loader could not read ends the program here, so that neither an
  // empty picture nor a view of 0 pixels goes any further. The loader's reason goes to the
  // error output beside the message.
  read_outcome outcome = load_picture(picture, file_name, statistics_pass::in_display_tone);
  if (outcome.reason == read_reason::interrupted) {
    report_interrupted_read(file_name);
    close_libraries();
    return 0;
  }
  if (!has_pixels(picture)) {
    Printf("Couldn't read %s\n", file_name);
    if (outcome.refused()) report_file_problem(file_name, read_reason_text(outcome).c_str());
    close_libraries();
    return -1;
  }
  if (outcome.run_length_bmp) report_file_problem(file_name, run_length_bmp_note);

  // Display size: each side not given takes the picture's. A size given opens the window at
  // it, not at the size the window kept from the last run; either way the view then follows the
  // window's inside.
  const bool size_given = display_width >= 1 || display_height >= 1;
  if (display_width < 1) display_width = picture.width;
  if (display_height < 1) display_height = picture.height;

  // 0 when width * height * 4 does not fit in a size_t.
  const std::size_t buffer_bytes =
      checked_byte_count(display_width, display_height, sizeof(std::uint32_t));
  if (buffer_bytes != 0)
    display_buffer = static_cast<std::uint32_t*>(AllocVec(buffer_bytes, MEMF_CLEAR));
  if (display_buffer == nullptr) {
    Printf("Cannot allocate memory for picture!\n");
    close_libraries();
    return 1;
  }

  display_area_class = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, display_area_data_size,
                                             display_area_dispatcher);
  if (display_area_class == nullptr) {
    free_display_buffer();
    close_libraries();
    return 0;
  }

  application_object = create_application(file_name);
  if (application_object == nullptr) {
    Printf("Cannot create MUI application!\n");
    MUI_DeleteCustomClass(display_area_class);
    display_area_class = nullptr;
    free_display_buffer();
    close_libraries();
    return 0;
  }

  // The window.
  if (size_given) SetAttrs(window_object, {{window_default_size_first, TRUE}});
  SetAttrs(window_object, {{MUIA_Window_Open, TRUE}});

  // The environments look into the picture, which gets the display tone; the statistics of its
  // values as loaded are gathered in the same pass.
  lightmap.picture = &picture;
  spheremap.picture = &picture;
  const float display_exposure =
      outcome.display_encoded ? display_encoded_exposure : initial_exposure;
  outcome.statistics = set_tone_gathering_statistics(picture, initial_gamma, display_exposure);
  loaded_statistics = outcome.statistics;
  show_status_of_picture(file_name, outcome.format, display_exposure);

  // The view state and the camera; a panorama opens as one.
  reset_view();
  render_mode = start_mode(outcome.says_latlong, picture.width, picture.height);
  redraw_needed = 1;
  wait_signals = 0;
  update_orientation();
  watch_shown_picture();

  run_event_loop();
  stop_watching_shown_picture();

  // Teardown, in the reverse order of the start-up. Once the window has closed and kept its
  // place, the rest would only give back, piece by piece, what the end of the process gives back
  // at once; under a loaded system that took long after the window had gone.
  dispose_application();
  end_process_now(0);
  MUI_DeleteCustomClass(display_area_class);
  display_area_class = nullptr;
  free_display_buffer();
  close_libraries();
  return 0;
}
