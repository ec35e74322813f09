#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/media/gif/gif_decoder.h"
#include "engine/net/download.h"

namespace lb {

class Image;

// A list of subscribers to one event. Subscribers are called in the order they subscribed; one
// may unsubscribe itself (or another) while the notice is being sent.
class Notice {
 public:
  using Id = uint64_t;
  Id subscribe(std::function<void()> fn);
  void unsubscribe(Id id);
  void send();
  std::size_t count() const { return subscribers_.size(); }

 private:
  std::vector<std::pair<Id, std::function<void()>>> subscribers_;
  Id next_ = 0;
};

// Plays an animated GIF on the Image of its object. The file is a local "file:///" address (inside
// the world's cache folder) or an http(s) address, fetched through the world's downloader. The
// picture is decoded on the download's worker where the platform has one; elsewhere (or when
// asked to) on the main thread within a time budget per frame, so that no picture holds a frame
// up for long. The decoder's limits bound the whole work. Each frame is put into the world's
// texture store and shown through the Image's override picture.
class GifPlayer : public Component {
  LB_COMPONENT(GifPlayer)
 public:
  enum class State { Idle, Loading, Decoding, Ready, Failed };

  std::string fileName;
  bool autoPlay = false;  // play as soon as the picture is ready
  // Decode on the download's worker where the platform has one. Off, or without a worker, the
  // main thread decodes within `decodeBudgetMs` of each frame. In a deterministic world (scripts,
  // tests) the picture is always decoded whole before it is delivered, so that the frame it is
  // ready in does not depend on the machine's speed.
  bool threadedDecoder = true;
  float decodeBudgetMs = 4;  // of each frame, when the main thread decodes
  bool loop = true;
  DownloadLimits limits{5.0, 15.0, 8u << 20};

  Notice ready;      // the picture has been read whole and can play
  Notice loadError;  // the picture could not be fetched or read

  GifPlayer();
  ~GifPlayer() override;

  // Drops whatever was loaded and starts reading `fileName` afresh.
  void initialise();
  void play();
  void pause();

  State state() const { return state_; }
  bool playing() const { return playing_; }
  int frameCount() const { return static_cast<int>(frameDelaysMs_.size()); }
  int frameIndex() const { return frame_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& lastError() const { return error_; }
  // Expires when the player is destroyed: a subscriber that may outlive it checks this before
  // it unsubscribes.
  std::weak_ptr<const void> lifetime() const { return lifetime_; }
  // The texture name of frame i in the world's texture store.
  std::string frameTexture(int i) const;

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  void received(const DownloadResult& result, std::shared_ptr<GifDecoder> decoded);
  void fail(const std::string& why);
  void settleDecoding(GifDecoder::Status status);
  void finishDecoding();
  void showFrame(int i);
  void dropFrames();

  State state_ = State::Idle;
  bool playing_ = false;
  std::shared_ptr<GifDecoder> decoder_;
  std::vector<int> frameDelaysMs_;
  std::vector<bool> framePut_;
  int frame_ = 0;
  double frameTime_ = 0;
  int width_ = 0, height_ = 0;
  std::string error_;
  std::string texturePrefix_;
  // Download callbacks hold a weak copy: a load that ends after the player is gone, or after it
  // was initialised again, is ignored.
  std::shared_ptr<uint64_t> generation_;
  std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

void registerGifClasses();

}  // namespace lb
