
// The line above stays empty: the effect source that comes before this text
// may end in a line comment without a newline, which would swallow our first
// line.
//
// The program's entry point. The effect's own main has been renamed
// fxMainVyr, and everything it read from i_uv now reads fxUV, which this
// function displaces by the body's inertial lag before the effect runs.
// fxUV0 stays undisplaced for overlays that are fixed to the screen.
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;

#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        // Low-passed once for the whole frame, and limited there so that
        // this shift never folds the picture (passes/glsl/inertia*.glsl).
        vec2 Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        float d = length(Dm);
        if (d > 0.02) Dm *= 0.02 / d;
        // No micro-jitter at rest.
        Dm *= smoothstep(0.0015, 0.005, d);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainVyr();

#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    }
#endif
    // Whatever drew it, the host gets finite premultiplied colour in 0..1 with
    // colour at most alpha: the relief's lighting and the rim tube reach well
    // above 1 and slightly below 0, and a float framebuffer would keep that.
    fragColor = safePM(fragColor);
}
