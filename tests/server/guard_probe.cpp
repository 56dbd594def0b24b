// A DLL with an indirect call and two exports, built by guard_check_test.sh in the ways a
// shipped binary could lose Control Flow Guard.
struct Shape {
    virtual int Sides() const = 0;
    virtual ~Shape() = default;
};
struct Square : Shape {
    int Sides() const override { return 4; }
};

extern "C" __declspec(dllexport) int ProbeSides(const Shape* shape) { return shape->Sides(); }
extern "C" __declspec(dllexport) Shape* ProbeMake() { return new Square; }

#ifdef PROBE_GUARD_POINTERS_ONLY
// The guard pointers without a load configuration, as a C run time that has them but no
// _load_config_used gives them: the image links, and the loader never sets the guard up.
extern "C" {
void ProbeCheckNothing() {}
void* __guard_check_icall_fptr = reinterpret_cast<void*>(&ProbeCheckNothing);
void* __guard_dispatch_icall_fptr = reinterpret_cast<void*>(&ProbeCheckNothing);
}
#endif
