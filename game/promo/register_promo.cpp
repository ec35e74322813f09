// Makes the promo classes and their static flags known by name.
namespace lookback {
void registerPromoClasses() {}
}  // namespace lookback
