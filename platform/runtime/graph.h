// Graphics: a 640 x 480 screen of colour numbers 0..15 with the operations the analyser
// draws with (viewports, lines, bars, 8 x 8 text, XOR drawing, image save and restore).
//
// Who may call: the program thread only. Drawing goes to memory and becomes visible when
// the host presents the screen (the window copies it at its own pace; a headless `shot`
// reads it). Reading pixels back never sees the mouse pointer, which the host draws over
// the presented picture.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// Drivers and modes.
constexpr int Detect = 0;
constexpr int VGA = 9;
constexpr int VGAHi = 2; // 640 x 480, 16 colours

// GraphResult codes.
constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;
constexpr int grNotDetected = -2;
constexpr int grFileNotFound = -3;
constexpr int grInvalidDriver = -4;
constexpr int grNoLoadMem = -5;
constexpr int grError = -11;

// Write modes and image put operations.
constexpr int CopyPut = 0;
constexpr int XORPut = 1;
constexpr int NormalPut = 0;
constexpr int OrPut = 2;  // PutImage only
constexpr int AndPut = 3; // PutImage only
constexpr int NotPut = 4; // PutImage only: the inverted image copied

// Line styles, widths, fill patterns, fonts.
constexpr int SolidLn = 0;
constexpr int NormWidth = 1;
constexpr int EmptyFill = 0;
constexpr int SolidFill = 1;
constexpr int DefaultFont = 0;
constexpr int HorizDir = 0;

constexpr int screen_width = 640;
constexpr int screen_height = 480;

// The EGA/VGA driver image linked into the program; RegisterBGIdriver accepts it.
extern const std::uint8_t EGAVGA_driver[];
int RegisterBGIdriver(const void* driver);

// Opens the screen: needs the host to have a screen (window or headless). Without one,
// GraphResult is grNotDetected and nothing is drawn.
void DetectGraph(int& driver, int& mode);
void InitGraph(int& driver, int& mode, const std::string& path);
void CloseGraph();
int GraphResult(); // the last result code, then reset to grOk
std::string GraphErrorMsg(int code);

int GetMaxX(); // 639
int GetMaxY(); // 479

// Later coordinates are relative to (x1, y1); with clip set nothing is drawn outside. Moves
// the current position to (0, 0). A right or bottom edge beyond the screen is cut at the
// screen's edge; an origin off the screen or an inverted rectangle gives grError and keeps
// the old viewport. Without clip, drawing still never leaves the screen.
void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
void ClearViewPort(); // fills the viewport with colour 0 and moves to its (0, 0)

void SetColor(int color);
int GetColor();
void SetLineStyle(int style, unsigned pattern, int thickness);
void SetWriteMode(int mode); // CopyPut or XORPut, for Line and Rectangle
void SetFillStyle(int pattern, int color);
void SetTextStyle(int font, int direction, int size);

void MoveTo(int x, int y);
int GetX();
int GetY();

void Line(int x1, int y1, int x2, int y2); // both end points drawn
void Rectangle(int x1, int y1, int x2, int y2);
void Bar(int x1, int y1, int x2, int y2); // filled in the fill colour, no outline
void PutPixel(int x, int y, int color);
unsigned GetPixel(int x, int y);

// The 8 x 8 character set (code page 437) that OutText draws: byte r of glyph c is pixel
// row r from the top, bit 7 its leftmost pixel. Index it with the unsigned character code.
extern const unsigned char font8x8[256][8];

// Text in the 8 x 8 font, top-left corner at the point, in the current colour (always
// copied, whatever the write mode). OutText advances the current position.
void OutText(const std::string& s);
void OutTextXY(int x, int y, const std::string& s);

// Image blocks: 6 bytes of header then four bit planes of (w + 7) / 8 bytes per row, as the
// 16-colour driver stores them. ImageSize is 0 (and GraphResult grError) for a block of
// 64 KB or more. GetImage and PutImage take viewport-relative points; PutImage is clipped
// to the screen only (never to the viewport), so a saved block always goes back whole.
unsigned ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* bitmap);
void PutImage(int x, int y, const void* bitmap, int op);

} // namespace tarvik
