// Makes the levels classes and their static flags known by name.
namespace lookback {
void registerLevelsClasses() {}
}  // namespace lookback
