// Resource paths of the window's pictures, compiled into the qorpictures library. The PNG files
// are drawn by pictures/make_pictures.py.
#pragma once

#include <QString>

// 48 x 48: the link picture, shown and hidden together.
inline constexpr char PictureConnected[] = ":/pictures/connected.png";
inline constexpr char PictureDisconnected[] = ":/pictures/disconnected.png";

// 16 x 16 state images of the device list, in image-list order: a device without PIN (0) and
// a device protected by a PIN (1).
inline constexpr char PictureStateDevice[] = ":/pictures/state-device.png";
inline constexpr char PictureStatePin[] = ":/pictures/state-pin.png";

// The 24 x 24 flag of a language number (":/pictures/flag-it.png" for 0 ...); empty out of range.
QString FlagPicture(int language);

// The state image of a device list row by its PIN flag (0 or 1); empty otherwise.
QString StatePicture(int pinFlag);
