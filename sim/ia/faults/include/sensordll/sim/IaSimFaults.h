// Misbehaviours of a faulty image-pipeline port, injected into the simulated pipeline of
// the tests' build (iasim_testing, where SIM_IA_FAULTS is defined; never the installed
// iasim). Beside iasim::injectFailure, which makes a call fail, these make a call answer
// success and do the wrong thing.
#ifndef SIM_IA_SIM_FAULTS_H
#define SIM_IA_SIM_FAULTS_H

namespace iasim {

enum class Misbehaviour {
    IgnoreSet,            // a set answers 0 and changes nothing
    StoreUnsupported,     // a set stores a value the sensor does not support as it came
    CorrectNothing,       // a correction answers 0 and leaves the value as it came
    DefaultUnsupported,   // a range query reports a default that is none of its values
    OtherChannel,         // a set lands on the other channel
    VersionUnterminated,  // the camera version fills its 50 bytes without a terminating zero
};

// The command misbehaves on the channel (cmd -1: every command) until the pipeline is
// reset or the misbehaviours are cleared.
void injectMisbehaviour(int channel, int cmd, Misbehaviour misbehaviour);
void clearMisbehaviours();

}  // namespace iasim

#endif
