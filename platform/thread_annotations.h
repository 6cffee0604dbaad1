#pragma once
// Clang's thread-safety attributes: which lock guards a field, which locks a function needs
// or must not hold. Other compilers see nothing. The clang-tsa build turns every breach into
// an error (-Wthread-safety -Werror).

#if defined(__clang__)
#define TEVO_TSA(x) __attribute__((x))
#else
#define TEVO_TSA(x)
#endif

// A type that is a lock ("mutex").
#define CAPABILITY(x) TEVO_TSA(capability(x))
// An RAII type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY TEVO_TSA(scoped_lockable)
// The field is read and written only under the named lock.
#define GUARDED_BY(x) TEVO_TSA(guarded_by(x))
// The pointed-to data is read and written only under the named lock.
#define PT_GUARDED_BY(x) TEVO_TSA(pt_guarded_by(x))
// Lock order: this lock is taken after / before the named ones.
#define ACQUIRED_AFTER(...) TEVO_TSA(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) TEVO_TSA(acquired_before(__VA_ARGS__))
// The caller holds the named locks.
#define REQUIRES(...) TEVO_TSA(requires_capability(__VA_ARGS__))
// The caller does not hold the named locks (the function takes them).
#define EXCLUDES(...) TEVO_TSA(locks_excluded(__VA_ARGS__))
// The function takes / releases / tries to take the lock.
#define ACQUIRE(...) TEVO_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TEVO_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TEVO_TSA(try_acquire_capability(__VA_ARGS__))
// The function checks (at run time or by construction) that the lock is held.
#define ASSERT_CAPABILITY(x) TEVO_TSA(assert_capability(x))
// The function returns a reference to the named lock.
#define RETURN_CAPABILITY(x) TEVO_TSA(lock_returned(x))
// Not analysed: for the few functions whose locking the analysis cannot follow; say why.
#define NO_THREAD_SAFETY_ANALYSIS TEVO_TSA(no_thread_safety_analysis)
