/*
 * Surface shader of exported plant scenes. The colour texture holds premultiplied RGBA; the
 * vertex colour Cs tints it. Alpha comes from the texture's fourth channel so leaf cut-outs stay
 * transparent. Without a texture name the surface is shaded from Cs alone.
 */
surface orvelin(string texname = "")
{
    normal Nf = faceforward(normalize(N), I);
    color base = Cs;
    float alpha = 1;
    if (texname != "") {
        base *= color texture(texname, s, t);
        alpha = float texture(texname[3], s, t);
    }
    Oi = Os * alpha;
    Ci = Os * base * (ambient() + diffuse(Nf));
}
