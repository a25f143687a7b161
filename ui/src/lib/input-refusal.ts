// A refusal of what a caller asked for, in words that tell it what to change. The tools answer
// it as their error result as it is; any other thrown error is reported as a failure of the tool.
export class InputRefusal extends Error {}
