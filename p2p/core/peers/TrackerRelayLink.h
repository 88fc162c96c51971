#pragma once
// What the tracker agent calls of the TCP relay it carries its messages over in agent mode
// (CTrackerRelay). The agent starts it at the end of Run, stops it in Stop, and tells it of a
// login that succeeded while in agent mode.
class CTrackerAgent;

class ITrackerRelay {
public:
    virtual ~ITrackerRelay() = default;
    virtual void Start(CTrackerAgent& agent) = 0;
    // Waits for the relay's thread; the agent's running flag is already clear.
    virtual void Stop() = 0;
    virtual void OnAgentLogin() = 0;
    // Agent mode began: the relay looks at its work now rather than at its next look.
    virtual void Wake() {}
};
