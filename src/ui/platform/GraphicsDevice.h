#pragma once

#include <QByteArray>
#include <QString>

// How the browser engine's pages reach the screen. Without a graphics processor, OpenGL runs
// on a software rasteriser that compiles its shaders at run time (some 60 MiB of compiler and
// buffers in the application's process); Qt Quick's own software renderer draws the same
// pages for a fraction of that, and the engine then composes them without OpenGL too.
enum class Composition { Hardware, Software };

// MD_COMPOSITION ("software" or "hardware") decides when set, for a developer; otherwise the
// machine does.
Composition chooseComposition(const QByteArray& override, bool graphicsProcessor);

// Whether the machine offers a graphics processor to this session (the platform's own check).
bool hasGraphicsProcessor();

// The check on Linux and other Unix systems: a DRM render node under devices that this user
// may open for reading and writing.
bool hasRenderNode(const QString& devices = QStringLiteral("/dev/dri"));
