// Makes the menu classes and their static flags known by name.
namespace lookback {
void registerMenuClasses() {}
}  // namespace lookback
