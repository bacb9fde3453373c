// What the shell asks of the program above it and cannot name itself.
//
// The error trap recovers from a failure by resetting, reopening or closing
// the modem channel, and how it ends depends on whether anybody is at the
// keyboard; the channel and the call belong to the modem folder, above the
// shell. The whole program implements this and hands it to the shell, so
// the trap can act on them without reaching any other state.
#pragma once

namespace synclok {

class Recovery {
public:
    // Closes every open file: the modem channel (the program's only file
    // held open between steps), which hangs the call up.
    virtual void closeAllFiles() = 0;
    // Sends the modem's reset; raises as a send on the channel does.
    virtual void resetModem() = 0;
    // Whether a device has been named that the channel could open again.
    virtual bool canReopen() const = 0;
    // Closes every open file and opens the channel on that device again;
    // raises as an open does.
    virtual void reopenModem() = 0;
    // The run is automatic: nobody is at the keyboard to answer a notice.
    virtual bool unattended() const = 0;
    // The modem's device went away under the open channel: no reset or
    // reopen can reach it, and the call is over.
    virtual bool deviceVanished() const = 0;
    // Uses up one of the call's redials: false when none was left.
    virtual bool takeRedial() = 0;

protected:
    ~Recovery() = default;
};

}  // namespace synclok
