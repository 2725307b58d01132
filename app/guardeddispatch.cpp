/*
 * Runs a handler and turns its exception into a value; a thrown type that matches none of the
 * clauses still passes through to the caller.
 */
#include "app/guardeddispatch.h"

#include <exception>
#include <new>

#include "ports/failure.h"

HandlerFailure RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
        return {};
    } catch (const Failure& failure) {
        return {HandlerFailure::Kind::Failure, failure.Message, {}};
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, its base, which would otherwise report it as Other.
        return {HandlerFailure::Kind::OutOfMemory, {}, {}};
    } catch (const std::exception& error) {
        return {HandlerFailure::Kind::Other, {}, error.what()};
    }
}
