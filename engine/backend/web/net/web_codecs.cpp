// The web build decodes pictures and GIFs with the decoders that compile anywhere.

#include "engine/media/gif/gif_decoder.h"
#include "engine/net/image_codec.h"

namespace lb {

const PictureCodec& defaultPictureCodec() {
  return stbPictureCodec();
}

const PictureCodec* pictureCodecNamed(const std::string& name) {
  return name == "stb" ? &stbPictureCodec() : nullptr;
}

GifDecoder::CodecFactory GifDecoder::defaultCodec() {
  return makeStbCodec;
}

GifDecoder::CodecFactory GifDecoder::codecNamed(const std::string& name) {
  return name == "stb" ? makeStbCodec : nullptr;
}

}  // namespace lb
