/**
 * @file
 * @brief Clock control of the stand-in framework (libkvframework), for tests and hosts
 *        that run the library on a PC.
 *
 * - Real (default): KorvadTime::wait sleeps, KvDeviceTime reports the local time.
 * - Instant: waits return at once; the time of day stands still.
 * - Virtual: the time of day is virtual. A wait on a GThread worker blocks until the
 *   virtual clock has been advanced past its end (advance()), or its thread is being
 *   stopped. A wait on any other thread advances the clock by its span itself and
 *   returns at once, so start-up and host-side polls never hang. A worker's span counts
 *   from the end of its previous Virtual wait, so advancing by five one-second spans
 *   releases five passes, each seeing the time of day at which its wait ended. settle()
 *   counts Real waits of workers as waiting too; in Instant mode workers never wait, so
 *   settle() only succeeds when none runs.
 *
 * KvMonotonicTime follows the steady clock in Real mode and the virtual time otherwise
 * (standing still in Instant, as the time of day does); setting the time of day or the
 * date does not move it, and it goes on from where it stood when the mode changes.
 */
#ifndef SIM_FRAMEWORK_SIM_CLOCK_H
#define SIM_FRAMEWORK_SIM_CLOCK_H

/// Clock control of the stand-in framework.
namespace simclock {

/// How the framework's clock runs.
enum class Mode {
    Real,     ///< waits sleep, the time of day is the local time
    Instant,  ///< waits return at once, the time of day stands still
    Virtual,  ///< the time of day is virtual; workers wait until it is advanced
};

/// Switches the clock's mode.
void setMode(Mode mode);
/// The clock's mode.
Mode mode();
/// Back to Real with the virtual time at 00:00:00.
void reset();

/// Virtual time of day (also used by Instant).
void setTimeOfDay(int hour, int minute, int second = 0);
/// Moves the virtual clock to a date (UTC), keeping its time of day.
void setDate(int year, int month, int day);
/// Seconds since midnight of the virtual clock.
long long secondsOfDay();

/// Moves the virtual clock forward and releases the worker waits that end by then.
void advance(long long microseconds);
/// advance(), then blocks (real time, at most @p timeoutMs) until every running GThread
/// worker is waiting again or has stopped: the passes released by the advance are done.
/// @return true when they settled in time.
bool advanceAndSettle(long long microseconds, int timeoutMs = 10000);
/// Blocks until every running worker waits (or none runs). @return true when in time.
bool settle(int timeoutMs = 10000);

}  // namespace simclock

#endif
