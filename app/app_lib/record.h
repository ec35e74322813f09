#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/net/image_codec.h"

namespace lb {

struct RecordOptions {
  std::filesystem::path script;
  std::filesystem::path outDir;       // gets 0000.png, 0001.png ...
  std::filesystem::path resourceDir;  // empty: the default
  int every = 1;                      // keep every Nth frame, starting with the first kept
  int skip = 0;                       // frames run before the first one kept
  int width = 180, height = 320;      // the size the frames are scaled to
  // 0: the frames as drawn. Otherwise the colours the whole clip is drawn with: one palette for
  // all its frames, so a flat colour stays the same colour from frame to frame (and so unchanged).
  int colours = 0;
  std::ostream* errors = nullptr;
};

// Runs a scenario script headless, as `script` does, and writes every `every`th frame it runs
// (the scene alone: without buttons and what is marked as drawn over the scene; scaled to width x
// height) as numbered PNG files; frames of an earlier recording in the folder
// are removed first. Returns the script's status (0 ran through, 1 an expect failed), or 2 when
// the options, the script or the folder are unusable. `written` gets the number of files.
int recordScript(const RecordOptions& options, int* written = nullptr);

// The `record` command line: SCRIPT OUTDIR [--every N] [--skip N] [--size WxH]
// [--colours N] [--resources DIR].
int recordCommand(const std::vector<std::string>& args, std::ostream& errors);

// A clip is a folder of frames: "0000.png" is whole and opaque, each later frame holds only the
// pixels that changed since the one before (opaque) and leaves the rest clear, so the still parts
// of an ending cost next to nothing. The player draws each frame over the picture so far.
// opaqueFrame() lays a frame on black in place and returns a copy; changedPixels() does the same
// and returns the frame with the pixels equal to `previous` cleared.
ImageRGBA opaqueFrame(ImageRGBA& frame);
ImageRGBA changedPixels(const ImageRGBA& previous, ImageRGBA& frame);

// One palette of at most `colours` colours for all the frames (split where the colours spread
// widest, weighted by how many pixels have them), and each frame's pixels set to their nearest
// colour of it.
void shareColours(std::vector<ImageRGBA>& frames, int colours);

// Area-averaged downscale (or nearest upscale) of an RGBA picture.
ImageRGBA scaleImage(const ImageRGBA& from, int width, int height);

}  // namespace lb
