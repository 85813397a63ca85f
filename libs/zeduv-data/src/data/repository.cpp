/*
 * Turns a repository error into a readable message by visiting the kind of error it holds.
 */
#include "zeduv_data/data/repository.hpp"

namespace zeduv_data::data {

namespace {
// Inherits the call operators of several lambdas so that one object can visit a variant. The visit
// in text() doesn't compile if an alternative is left without a matching lambda.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string RepositoryError::text() const {
    return std::visit(Overloaded{
                          [](const NotFound& e) { return fmt::format("Entity with id {} not found", e.id); },
                          [](const ReadOnly& e) { return fmt::format("Entity with id {} is readonly", e.id); },
                          [](const InUse& e) { return fmt::format("Entity with id {} is in use", e.id); },
                          [](const Invalid& e) { return fmt::format("Invalid entity: {}", e.message); },
                          [](const Storage& e) { return fmt::format("Storage error: {}", e.error.message); },
                      },
                      kind_);
}

}  // namespace zeduv_data::data
