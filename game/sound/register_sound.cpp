// Makes the sound classes and their static flags known by name.
namespace lookback {
void registerSoundClasses() {}
}  // namespace lookback
