// Makes the world classes and their static flags known by name.
namespace lookback {
void registerWorldClasses() {}
}  // namespace lookback
