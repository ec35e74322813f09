#!/usr/bin/env python3
"""Draws the fourteen story cards of the menu's collection (resources/art/story/story_N.svg).

Each card is a scene of its ending put together from the game's own pictures: the backdrops of
the ending panels, the cast and its rigs (resources/art/rigs.json), so that the cards show the
characters exactly as the player meets them. A card is 200 x 260 and its picture fills the story
card's window (x 24 to 176, y 24 to 236) inside a bold dark outline. Run it again after the cast
changes: python3 tools/make_story_cards.py
"""
import glob, json, os, random, re
ART=os.path.join(os.path.dirname(os.path.abspath(__file__)),'..','resources','art')+os.sep
OUT=os.path.join(ART,'story')
rigs=json.load(open(ART+'rigs.json'))
def find(name):
    return glob.glob(ART+'**/%s.svg'%name, recursive=True)[0]
n_ids=[0]
def inner(name):
    s=open(find(name)).read()
    m=re.search(r'<svg[^>]*>',s); body=s[m.end():s.rindex('</svg>')]
    w=float(re.search(r'width="([\d.]+)"',m.group(0)).group(1)); h=float(re.search(r'height="([\d.]+)"',m.group(0)).group(1))
    vb=re.search(r'viewBox="([^"]+)"',m.group(0)).group(1)
    n_ids[0]+=1; p='c%d_'%n_ids[0]
    ids=re.findall(r'id="([^"]+)"',body)
    for i in ids:
        body=body.replace('id="%s"'%i,'id="%s%s"'%(p,i)).replace('url(#%s)'%i,'url(#%s%s)'%(p,i)).replace('href="#%s"'%i,'href="#%s%s"'%(p,i))
    return w,h,vb,body
def place(name,x,y,w_out,h_out=None):
    w,h,vb,body=inner(name)
    if h_out is None: h_out=w_out*h/w
    return '<svg x="%g" y="%g" width="%g" height="%g" viewBox="%s" preserveAspectRatio="xMidYMid slice">%s</svg>'%(x,y,w_out,h_out,vb,body)
def figure(rig,X0,Y0,k,angles,tilt=0,pics={}):
    out=['<g transform="rotate(%g %g %g)">'%(-tilt,X0,Y0)]
    for p in rigs[rig]['parts']:
        if p.get('alpha',1)==0: continue
        w,h,vb,body=inner(pics.get(p['name'],p['picture']))
        sw,sh=p['size']; px,py=p['pivot']; ax,ay=p['at']
        a=angles.get(p['name'],0)
        out.append('<g transform="translate(%g %g) rotate(%g) scale(%g) translate(%g %g)"><svg width="%g" height="%g" viewBox="%s">%s</svg></g>'%(
            X0+k*ax, Y0-k*ay, -a, k, -px*sw, -(1-py)*sh, sw, sh, vb, body))
    out.append('</g>')
    return ''.join(out)
def note(name,x,y,s,rot):
    return '<g transform="rotate(%g %g %g)">%s</g>'%(rot,x+s/2,y+s/2,place(name,x,y,s))

def pic(name,cx,bottom,height,flip=False,rot=0):
    w,h,vb,b=inner(name)
    ph=height; pw=ph*w/h
    x=cx-pw/2; y=bottom-ph
    t=''
    if flip: t+='translate(%g 0) scale(-1 1) translate(%g 0) '%(cx,-cx)
    if rot: t+='rotate(%g %g %g)'%(rot,cx,bottom)
    return '<g transform="%s"><svg x="%g" y="%g" width="%g" height="%g" viewBox="%s">%s</svg></g>'%(t,x,y,pw,ph,vb,b)
def bg(name,x,y,scale):
    w,h,vb,b=inner(name)
    return '<svg x="%g" y="%g" width="%g" height="%g" viewBox="%s">%s</svg>'%(x,y,w*scale,h*scale,vb,b)
def confetti(seed,n=18):
    r=random.Random(seed); out=[]
    cols=['#f2b632','#2f7f7a','#e98aa0','#f7ecd2','#6a9a3a','#c0392b']
    for i in range(n):
        x=r.uniform(28,172); y=r.uniform(28,150); a=r.uniform(0,180)
        out.append('<rect x="%.1f" y="%.1f" width="7" height="3.4" rx="1" fill="%s" stroke="#2a1b12" stroke-width="1.2" transform="rotate(%.0f %.1f %.1f)"/>'%(x,y,r.choice(cols),a,x+3.5,y+1.7))
    return ''.join(out)
def hall():
    return [bg('palace_inner',-80,-215,0.5), pic('throne',100,214,172)]
def king(head):
    arm='king_sit_arm_empty' if head=='king_head_dead' else 'king_sit_arm'
    return figure('king_sit',100,184,0.42,{},pics={'Head':head,'Arm':arm})
def card(n,parts):
    svg=('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="260" viewBox="0 0 200 260">\n'
     '<defs><clipPath id="story_%d_clip"><rect x="24" y="24" width="152" height="212" rx="8"/></clipPath></defs>\n'
     '<g clip-path="url(#story_%d_clip)">\n'%(n,n)+'\n'.join(parts)+'\n</g>\n'
     '<rect x="24" y="24" width="152" height="212" rx="8" fill="none" stroke="#2a1b12" stroke-width="6" stroke-linejoin="round" stroke-linecap="round" />\n</svg>\n')
    open(os.path.join(OUT,'story_%d.svg'%n),'w').write(svg)

card(1, [bg('dungeon_bg',-40,-40,0.42), pic('hero1_caught',104,236,168), pic('dungeon_bars',44,262,300)])
card(4, hall()+[pic('hero3_caught',100,238,170), pic('crown',104,92,26,rot=8), confetti(4,20)])
card(5, [bg('bg_street_1',-8,-66,0.3), '<rect x="0" y="0" width="200" height="260" fill="#2e3a59" fill-opacity="0.45"/>',
         pic('tombstone',100,234,130)])
card(11, [bg('bg_street_1',-8,-66,0.3), pic('hero6_stand',70,234,150), pic('spell_glow',136,196,56), pic('frog_king',136,234,50)])
w_,h_,vb_,b_=inner('woman_bride')
card(3, [place('wedding_bg',24,4,152,270), figure('king',72,230,0.3,{'Arm':20,'Head':4}),
         '<svg x="%g" y="%g" width="%g" height="%g" viewBox="%s">%s</svg>'%(130-59*w_/h_,232-118,118*w_/h_,118,vb_,b_)])
card(6, [place('freak_room',24,10,152,270),
         figure('freak',98,228,0.4,{'LegBack':24,'LegFront':-18,'Head':12,'Arm':95,'Body':-4},tilt=9),
         note('music_note_1',30,64,26,-12), note('music_note_2',140,58,26,14), note('music_note_1',40,118,18,8)])
spill=lambda: pic('palace_wine_spill',88,238,28)
card(2, hall()+[king('king_head_laugh'), confetti(2,22)])
card(10, hall()+[bg('palace_bunting',-20,20,0.34), king('king_head_laugh'),
   pic('palace_princess',42,250,116), pic('palace_minister',160,250,118), confetti(10,14)])
# The four endings of the yellow waiter's wine share the hall and the dead king: each card puts
# who was there large in the front, so the cards tell them apart at a glance.
card(12, hall()+[king('king_head_dead'), spill(), pic('palace_yellow_waiter',128,262,186)])
card(13, hall()+[king('king_head_dead'), spill(), pic('palace_yellow_waiter',160,258,120), pic('palace_princess_red',64,266,184)])
card(14, hall()+[king('king_head_dead'), spill(), pic('palace_yellow_waiter',160,258,120), pic('palace_minister_red',64,266,186)])
card(8, hall()+[king('king_head_dead'), spill(), pic('palace_yellow_waiter',100,262,110), pic('palace_princess_red',46,270,158), pic('palace_minister_red',156,270,160)])
def road(gloat):
    return [bg('palace_road',-40,-21,0.3),
      pic('palace_cart',82,226,62),
      pic('king_head_bare',76,190,44,rot=-10),
      pic('palace_straw',62,197,15), pic('palace_straw',94,195,15,flip=True),
      pic(gloat,148,236,104)]
card(7, road('palace_minister_red'))
card(9, road('palace_princess_red'))
